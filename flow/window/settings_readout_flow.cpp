/*
 * Reads a module's settings through the selected port and shows either their rows or one message
 * saying why there are none. The command gate is held while the port is read and let go before
 * anything is shown.
 */
#include "flow/window/settings_readout_flow.h"

#include "flow/settings_readout.h"
#include "flow/window/command_gate.h"
#include "flow/window/window_side.h"

void run_settings_readout(WindowSide& window, SettingsReadoutSide& side, CommandGate& gate) {
    CommandGate::Claim claim = gate.try_claim();
    if (!claim)
        return;
    const std::string port = window.selected_port();
    SettingsReadout readout;
    // The lambda fills readout by reference and its status is used right after, so this call has
    // to return only when the work is done.
    window.run_on_worker([&] { readout = read_module_settings(port); });
    claim.release();

    if (readout.status == SettingsReadoutStatus::Read) {
        side.show_settings(readout.rows);
        return;
    }
    std::string text = settings_readout_message(readout.status);
    // Who holds the port, or that the device went, and what to do, on the line after.
    std::string why = readout.port_problem;
    if (readout.status == SettingsReadoutStatus::PortUnavailable)
        if (const std::optional<std::string> shown = side.terminal_holding(port))
            why = settings_port_held_by_terminal_text(*shown);
    if (!why.empty())
        text += "\n" + why;
    window.show_message(text);
}
