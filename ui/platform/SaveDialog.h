// The save dialog of the main window: a QFileDialog that asks for a new
// file's name, one filter entry, a suggested name, opening in the folder of
// the file chosen last (QSettings key files/folder, as the open dialog).
//
// Tests replace the dialog by a chooser (ScopedSaveChooser) that is given the
// filter and the suggested name and answers with a path, or with nothing for
// a cancelled dialog.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

using SaveChooser = std::function<std::optional<QString>(const QString& filter, const QString& suggested)>;

// The chosen path; nothing when the dialog was cancelled.
std::optional<QString> ChooseSaveFile(QWidget* parent, const QString& filter, const QString& suggested);

// Replaces the dialog while it lives; restores the previous chooser after.
class ScopedSaveChooser {
public:
    explicit ScopedSaveChooser(SaveChooser chooser);
    ~ScopedSaveChooser();
    ScopedSaveChooser(const ScopedSaveChooser&) = delete;
    ScopedSaveChooser& operator=(const ScopedSaveChooser&) = delete;

private:
    SaveChooser previous_;
};
