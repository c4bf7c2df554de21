// The read-back's side in the Windows window (window/module_readback_command.h):
// the port check on the serial component COM, the system's save dialog, and
// the bar PB_Upload with the stage line.
#pragma once

#include <windows.h>

#include "window/module_readback_command.h"

class TForm2;

class ModuleReadbackWindowSide : public ModuleReadbackSide {
public:
    explicit ModuleReadbackWindowSide(TForm2& form) : form_(form) {}

    void check_port(const std::string& port) override;
    std::optional<ChosenFile> choose_save_file(const FileFilter& filter, const std::string& suggested) override;
    void reset_progress() override;
    std::unique_ptr<UpdateFrontEnd> update_front_end(UpdateKind kind, uint32_t image_bytes) override;

private:
    TForm2& form_;
};
