/*
 * Loads Qt's Russian texts and installs them only once loaded; after a failed load the translator
 * is deleted at once, not left with the application until it ends.
 */
#include "ui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QTranslator* LoadQtTranslations(QCoreApplication& app) {
    // Owned by the application: it must outlive every window.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}
