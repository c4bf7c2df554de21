// "Сохранить прошивку модуля…" in the flash button's menu, the same in both
// windows:
//
//   1. claim the command gate (nothing happens while another command runs);
//   2. the port check, as the flash button makes it (its error ends the
//      command before the dialog);
//   3. the save dialog for a .bin (a name suggested); cancelled: nothing;
//   4. the first copy read back into that file on the worker
//      (update/module_readback.h), the bar and the stage line showing how
//      far it is, its one message (what was saved, with size and MD5, or
//      why nothing was) on the user-interface thread; the bar reset after.
#pragma once

#include "update/update_stage.h"
#include "loader/raw_update.h"
#include "window/chosen_file.h"
#include "window/file_filter.h"

#include <memory>
#include <optional>
#include <string>

class CommandGate;
class WindowSide;

inline constexpr const char* kSaveModuleFirmwareChoice = "Сохранить прошивку модуля…";
// The name the save dialog suggests.
inline constexpr const char* kSavedFirmwareName = "прошивка-модуля.bin";

// The save dialog's filter: flash images.
FileFilter saved_firmware_filter();

class ModuleReadbackSide {
public:
    virtual ~ModuleReadbackSide() = default;

    // As FlashButtonSide::check_port: opens and closes `port`, throwing the
    // window's own error when it does not open.
    virtual void check_port(const std::string& port) = 0;

    // The save dialog, `suggested` as the name; nothing when it was cancelled.
    virtual std::optional<ChosenFile> choose_save_file(const FileFilter& filter, const std::string& suggested) = 0;

    virtual void reset_progress() = 0;

    // As FlashButtonSide::update_front_end.
    virtual std::unique_ptr<UpdateFrontEnd> update_front_end(UpdateKind kind, uint32_t image_bytes) = 0;
};

void run_module_readback_command(WindowSide& window, ModuleReadbackSide& side, CommandGate& gate);
