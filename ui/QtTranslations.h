// Qt's own texts of the window (the file dialog, the buttons of message
// boxes, the context menus of text fields) in Russian, as the window's own
// texts are: Qt's translation "qtbase_ru" from where Qt keeps its
// translations (Debian: qt6-translations-l10n).
#pragma once

class QCoreApplication;

class QTranslator;

// Installs the translation into the application (which owns it) and returns
// it; null when it is not there (the texts stay English, the window works
// the same).
QTranslator* LoadQtTranslations(QCoreApplication& app);
