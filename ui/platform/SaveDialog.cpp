/*
 * Asks for a target file through the installed chooser or, when that is empty, a real dialog, and
 * remembers the folder of the answer. The settings key is the one the open dialog uses, so a
 * choice in either moves the starting folder of both.
 */
#include "ui/platform/SaveDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

#include <utility>

namespace {

SaveChooser& installedChooser() {
    static SaveChooser chooser;
    return chooser;
}

QSettings Settings() { return QSettings(QStringLiteral("Pelorus"), QStringLiteral("pelorus-wifi-update")); }

constexpr const char* kFolderKey = "files/folder";

std::optional<QString> runDialog(QWidget* parent, const QString& filter, const QString& suggested) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    // Added only to a name typed without a suffix: "dump" becomes "dump.bin".
    dialog.setDefaultSuffix(QStringLiteral("bin"));
    dialog.setDirectory(Settings().value(QLatin1String(kFolderKey), QDir::homePath()).toString());
    // Follows setDirectory so that a bare suggested name is taken relative to the remembered
    // folder.
    dialog.selectFile(suggested);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

}  // namespace

std::optional<QString> ChooseSaveFile(QWidget* parent, const QString& filter, const QString& suggested) {
    std::optional<QString> chosen =
        installedChooser() ? installedChooser()(filter, suggested) : runDialog(parent, filter, suggested);
    // A cancelled dialog leaves the remembered folder as it was.
    if (chosen)
        Settings().setValue(QLatin1String(kFolderKey), QFileInfo(*chosen).absolutePath());
    return chosen;
}

ScopedSaveChooser::ScopedSaveChooser(SaveChooser chooser)
    : previous_(std::exchange(installedChooser(), std::move(chooser))) {}

ScopedSaveChooser::~ScopedSaveChooser() {
    installedChooser() = std::move(previous_);
}
