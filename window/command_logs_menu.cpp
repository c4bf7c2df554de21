/*
 * Ties a command log's lifetime to the gate's busy state, and separately opens the log folder on
 * request.
 */
#include "window/command_logs_menu.h"

#include <filesystem>
#include <system_error>

#include "kept/command_log.h"
#include "kept/command_logs.h"
#include "window/command_gate.h"
#include "window/window_side.h"

CommandLogKeeper::CommandLogKeeper(CommandGate& gate) : gate_(gate), gate_alive_(gate.lifetime()) {
    listener_ = gate.on_busy_changed([this](bool busy) {
        if (busy)
            log_ = std::make_unique<CommandLog>();
        else
            log_.reset();
    });
}

CommandLogKeeper::~CommandLogKeeper() {
    // Once the gate is gone the reference must not be used, and its listener list went with it.
    if (!gate_alive_.expired()) gate_.forget(listener_);
}

std::string CommandLogKeeper::current_path() const { return log_ ? log_->path() : ""; }

void open_log_folder(WindowSide& window, const std::function<bool(const std::string& folder)>& open_folder) {
    const std::string folder = command_log_folder();
    std::error_code error;
    // With the error argument a failure to create the folder does not throw; what the user sees
    // depends on open_folder's answer alone.
    std::filesystem::create_directories(std::filesystem::path(std::u8string(folder.begin(), folder.end())), error);
    if (!open_folder(folder)) window.show_message(std::string(kLogFolderNotOpened) + "\n" + folder);
}
