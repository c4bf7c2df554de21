#include "window/module_readback_command.h"

#include "update/module_readback.h"
#include "window/command_gate.h"
#include "window/window_side.h"

FileFilter saved_firmware_filter() { return FileFilter{"Образы флеш-памяти", {"*.bin"}}; }

void run_module_readback_command(WindowSide& window, ModuleReadbackSide& side, CommandGate& gate) {
    CommandGate::Claim claim = gate.try_claim();
    if (!claim)
        return;
    const std::string port = window.selected_port();
    side.check_port(port);
    const std::optional<ChosenFile> file = side.choose_save_file(saved_firmware_filter(), kSavedFirmwareName);
    if (!file)
        return;
    // The copy the module boots is not ours to know: the first is the one
    // every update writes first.
    std::unique_ptr<UpdateFrontEnd> front_end = side.update_front_end(UpdateKind::Fast, 0);
    window.run_on_worker([&] { run_module_readback(port, 1, file->path, *front_end); });
    side.reset_progress();
}
