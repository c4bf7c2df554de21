/*
 * Shows the readout's results in the settings window and tells the flow whether this program's own
 * terminal has the port.
 */
#include "ui/SettingsWindowSide.h"

#include "ui/PortName.h"
#include "ui/StageLine.h"
#include "ui/Unit3.h"
#include "ui/platform/TVaComm.h"
#include "ui/platform/TValueListEditor.h"

#include <QLabel>

namespace {

QString localText(const std::string& bytes) {
    // The length is passed along, so a zero byte inside the value does not end the conversion
    // early.
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

std::optional<std::string> SettingsWindowSide::terminal_holding(const std::string& port) {
    // An open port alone is not enough: a terminal must be attached too. The name is narrowed
    // before comparing, while the full name is what gets returned.
    if (com_.Active() && com_.Terminal() != nullptr && NarrowPortName(com_.DeviceName()) == port)
        return com_.DeviceName().toStdString();
    return std::nullopt;
}

void SettingsWindowSide::show_stage(const std::string& text) {
    ShowStageLine(&stage_, text);
}

void SettingsWindowSide::show_settings(const std::vector<SettingsRow>& rows) {
    TValueListEditor* grid = form_.ValueListEditor1;
    // Rows of an earlier readout would otherwise stay above the new ones.
    grid->ClearStrings();
    for (const SettingsRow& row : rows)
        grid->InsertRow(localText(row.key), localText(row.value), true);
    // Shown anew it comes up on top; shown already, it is brought there.
    const bool shown = form_.isVisible();
    form_.show();
    if (shown) {
        form_.raise();
        form_.activateWindow();
    }
}
