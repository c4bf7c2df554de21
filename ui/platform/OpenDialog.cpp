/*
 * Asks for a file through the installed chooser, or through a real dialog when that chooser is
 * empty. Execute reads the remembered folder first and writes it back only after a choice, so a
 * cancelled dialog changes neither FileName nor the stored folder.
 */
#include "ui/platform/OpenDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

#include <utility>

namespace {

FileChooser& installedChooser() {
    static FileChooser chooser;
    return chooser;
}

QSettings Settings() { return QSettings(QStringLiteral("Pelorus"), QStringLiteral("pelorus-wifi-update")); }

constexpr const char* kFolderKey = "files/folder";

std::optional<QString> runDialog(QWidget* parent, const QString& filter, const QString& folder) {
    QFileDialog dialog(parent);
    dialog.setDirectory(folder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Any name may be typed; a missing file is reported by the caller.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

}  // namespace

bool TOpenDialog::Execute(QWidget* parent) {
    // Overwritten on every call, so a folder the caller puts in InitialDir has no effect.
    InitialDir = Settings().value(QLatin1String(kFolderKey)).toString();
    std::optional<QString> chosen =
        installedChooser() ? installedChooser()(Filter) : runDialog(parent, Filter, InitialDir);
    if (!chosen)
        return false;
    FileName = *chosen;
    // Only the folder is kept: choosing "/a/b.rom" stores "/a".
    Settings().setValue(QLatin1String(kFolderKey), QFileInfo(FileName).absolutePath());
    return true;
}

ScopedFileChooser::ScopedFileChooser(FileChooser chooser)
    : previous_(std::exchange(installedChooser(), std::move(chooser))) {}

// Nested scopes must end in reverse order of creation, or an outdated chooser is put back.
ScopedFileChooser::~ScopedFileChooser() {
    installedChooser() = std::move(previous_);
}
