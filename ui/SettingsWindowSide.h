// The settings readout's side in the Qt windows
// (flow/window/settings_readout_flow.h): the rows go into Form3's grid, and
// the main window's serial component tells whether the terminal holds the
// port.
#pragma once

#include "flow/window/settings_readout_flow.h"

class TForm3;
class TVaComm;

class SettingsWindowSide : public SettingsReadoutSide {
public:
    SettingsWindowSide(const TVaComm& com, TForm3& form) : com_(com), form_(form) {}
    std::optional<std::string> terminal_holding(const std::string& port) override;
    void show_settings(const std::vector<SettingsRow>& rows) override;

private:
    const TVaComm& com_;
    TForm3& form_;
};
