// The read-back's side in the Qt main window (window/module_readback_command.h):
// the port check through the serial component COM, the save dialog, and
// PB_Upload with the stage line for the progress.
#pragma once

#include "window/module_readback_command.h"

class QLabel;
class QProgressBar;
class QWidget;
class TVaComm;

class ModuleReadbackWindowSide : public ModuleReadbackSide {
public:
    ModuleReadbackWindowSide(TVaComm* com, QWidget* dialog_parent, QProgressBar* bar, QLabel* stage)
        : com_(com), parent_(dialog_parent), bar_(bar), stage_(stage) {}
    void check_port(const std::string& port) override;
    std::optional<ChosenFile> choose_save_file(const FileFilter& filter, const std::string& suggested) override;
    void reset_progress() override;
    std::unique_ptr<UpdateFrontEnd> update_front_end(UpdateKind kind, uint32_t image_bytes) override;

private:
    TVaComm* com_;
    QWidget* parent_;
    QProgressBar* bar_;
    QLabel* stage_;
};
