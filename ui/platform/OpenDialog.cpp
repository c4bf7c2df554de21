#include "ui/platform/OpenDialog.h"

#include <QFileDialog>

#include <utility>

namespace {

FileChooser& installedChooser() {
    static FileChooser chooser;
    return chooser;
}

std::optional<QString> runDialog(QWidget* parent, const QString& filter) {
    QFileDialog dialog(parent);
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
    std::optional<QString> chosen =
        installedChooser() ? installedChooser()(Filter) : runDialog(parent, Filter);
    if (!chosen)
        return false;
    FileName = *chosen;
    return true;
}

ScopedFileChooser::ScopedFileChooser(FileChooser chooser)
    : previous_(std::exchange(installedChooser(), std::move(chooser))) {}

ScopedFileChooser::~ScopedFileChooser() {
    installedChooser() = std::move(previous_);
}
