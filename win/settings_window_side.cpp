/*
 * Answers the readout flow from the terminal window and the serial component, and puts its results
 * on screen. The component, form and label are borrowed, so they must outlive this object.
 */
#include "win/settings_window_side.h"

#include "link/wide_text.h"
#include "win/com_port.h"
#include "win/settings_form.h"
#include "win/stage_line.h"
#include "win/terminal_form.h"
#include "win/terminal_view.h"

std::optional<std::string> SettingsWindowSide::terminal_holding(const std::string& port) {
    const bool attached = TerminalForm && TerminalForm->VaTerminal1->Comm() == &com_;
    // All three must hold: with the component open on COM3, asking about COM4 gives nullopt.
    if (com_.Active() && attached && com_.DeviceName() == port) return com_.DeviceName();
    return std::nullopt;
}

void SettingsWindowSide::show_stage(const std::string& text) {
    ShowStageLine(stage_, text);
}

void SettingsWindowSide::show_settings(const std::vector<SettingsRow>& rows) {
    TValueListEditor& grid = *form_.ValueListEditor1;
    grid.ClearStrings();
    for (const SettingsRow& row : rows) grid.InsertRow(SettingsCellText(row.key), SettingsCellText(row.value));
    form_.Show();
}
