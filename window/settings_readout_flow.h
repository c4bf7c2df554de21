// The settings readout of the main window (F5), the same in both windows:
// claims the command gate (nothing while another command runs), reads the
// module's settings through the selected port on the worker
// (read_module_settings) with the stage shown beside the bar while it
// waits, gives the gate back, then either hands the rows to the settings
// window or shows one message that says why nothing was read
// (settings_readout_failure_text): who holds the port (the window's own
// terminal named as such), that the device went away, or what to do about a
// module that never answered.
#pragma once

#include "settings/settings_object.h"

#include <optional>
#include <string>
#include <vector>

class CommandGate;
class WindowSide;

class SettingsReadoutSide {
public:
    virtual ~SettingsReadoutSide() = default;

    // The port's name as the window's own terminal shows it, when that
    // terminal holds `port` open; else nothing.
    virtual std::optional<std::string> terminal_holding(const std::string& port) = 0;

    // Shows `text` beside the progress bar ("" clears it).
    virtual void show_stage(const std::string& text) = 0;

    // Replaces the settings window's rows by `rows` (in their order) and
    // shows it on top. Keys and values are the module's bytes as stored.
    virtual void show_settings(const std::vector<SettingsRow>& rows) = 0;
};

void run_settings_readout(WindowSide& window, SettingsReadoutSide& side, CommandGate& gate);
