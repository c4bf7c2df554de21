// The settings readout's side in the Qt windows
// (window/settings_readout_flow.h): the rows go into Form3's grid, and
// the main window's serial component tells whether the terminal holds the
// port, the stage goes beside the main window's bar.
#pragma once

#include "window/settings_readout_flow.h"

class QLabel;
class TForm3;
class TVaComm;

class SettingsWindowSide : public SettingsReadoutSide {
public:
    SettingsWindowSide(const TVaComm& com, TForm3& form, QLabel& stage) : com_(com), form_(form), stage_(stage) {}
    std::optional<std::string> terminal_holding(const std::string& port) override;
    void show_stage(const std::string& text) override;
    void show_settings(const std::vector<SettingsRow>& rows) override;

private:
    const TVaComm& com_;
    TForm3& form_;
    QLabel& stage_;
};
