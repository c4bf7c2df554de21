// The settings readout's side in the Windows window
// (flow/window/settings_readout_flow.h): whether the window's own terminal
// holds the port, and the rows into the settings window's grid.
#pragma once

#include "flow/window/settings_readout_flow.h"

class ComPort;
class TForm3;

class SettingsWindowSide : public SettingsReadoutSide {
public:
    SettingsWindowSide(ComPort& com, TForm3& form) : com_(com), form_(form) {}
    std::optional<std::string> terminal_holding(const std::string& port) override;
    void show_settings(const std::vector<SettingsRow>& rows) override;

private:
    ComPort& com_;
    TForm3& form_;
};
