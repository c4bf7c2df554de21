#include "window/settings_readout_flow.h"

#include "settings/settings_readout.h"
#include "window/command_gate.h"
#include "window/window_side.h"

void run_settings_readout(WindowSide& window, SettingsReadoutSide& side, CommandGate& gate) {
    CommandGate::Claim claim = gate.try_claim();
    if (!claim)
        return;
    const std::string port = window.selected_port();
    SettingsReadout readout;
    // The module may take many seconds to answer, or never: say what is waited for.
    side.show_stage(kSettingsReadoutStage);
    window.run_on_worker([&] { readout = read_module_settings(port); });
    side.show_stage("");
    claim.release();

    if (readout.status == SettingsReadoutStatus::Read) {
        side.show_settings(readout.rows);
        return;
    }
    // The window's own terminal is named as such rather than as this program.
    std::string why = readout.reason;
    if (readout.status == SettingsReadoutStatus::PortUnavailable)
        if (const std::optional<std::string> shown = side.terminal_holding(port))
            why = settings_port_held_by_terminal_text(*shown);
    window.show_failure(settings_readout_failure_text(readout.status, why));
}
