// The file-open dialog of the main window (OpenDialog1): a QFileDialog that
// accepts any typed name (the caller checks that the file exists), with one
// filter entry for firmware files. It opens in the folder of the file chosen
// last, kept with QSettings (key files/folder) across restarts.
//
// Tests replace the dialog by a chooser (ScopedFileChooser) that is given the
// filter and answers with a path, or with nothing for a cancelled dialog.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

class TOpenDialog {
public:
    QString Filter = QStringLiteral("Прошивки (*.rom *.bin)");
    QString FileName;    // the chosen path after a successful Execute
    QString InitialDir;  // where the dialog opens: set by Execute from the last choice

    // True when the user chose a file; FileName then holds its path.
    bool Execute(QWidget* parent = nullptr);
};

using FileChooser = std::function<std::optional<QString>(const QString& filter)>;

// Replaces the dialog while it lives; restores the previous chooser after.
class ScopedFileChooser {
public:
    explicit ScopedFileChooser(FileChooser chooser);
    ~ScopedFileChooser();
    ScopedFileChooser(const ScopedFileChooser&) = delete;
    ScopedFileChooser& operator=(const ScopedFileChooser&) = delete;

private:
    FileChooser previous_;
};
