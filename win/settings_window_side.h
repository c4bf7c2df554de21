// The settings readout's side in the Windows window
// (window/settings_readout_flow.h): whether the window's own terminal
// holds the port, the stage beside the main window's bar, and the rows into
// the settings window's grid.
#pragma once

#include <windows.h>

#include "window/settings_readout_flow.h"

class ComPort;
class TForm3;

class SettingsWindowSide : public SettingsReadoutSide {
public:
    SettingsWindowSide(ComPort& com, TForm3& form, HWND stage) : com_(com), form_(form), stage_(stage) {}
    std::optional<std::string> terminal_holding(const std::string& port) override;
    void show_stage(const std::string& text) override;
    void show_settings(const std::vector<SettingsRow>& rows) override;

private:
    ComPort& com_;
    TForm3& form_;
    HWND stage_;
};
