#include "ui/SettingsReadout.h"

#include "flow/settings_readout.h"
#include "ui/CommandRunner.h"
#include "ui/MainForm.h"
#include "ui/PortName.h"
#include "ui/Unit3.h"
#include "ui/platform/ShowMessage.h"
#include "ui/platform/TVaComm.h"
#include "ui/platform/TValueListEditor.h"

#include <string>

namespace {

QString localText(const std::string& bytes) {
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The window's terminal has the port open through COM.
bool heldByTerminal(const TForm2& form, const std::string& port) {
    return form.COM->Active() && form.COM->Terminal() != nullptr && NarrowPortName(form.COM->DeviceName()) == port;
}

}  // namespace

void RunSettingsReadout(TForm2& form) {
    CommandRunner::Claim claim = form.Commands->TryClaim();
    if (!claim)
        return;
    const std::string port = NarrowPortName(form.SelectedPortName());
    SettingsReadout readout;
    form.Commands->RunOnWorker([&] { readout = read_module_settings(port); });
    claim.Release();

    if (readout.status != SettingsReadoutStatus::Read) {
        QString text = QString::fromUtf8(settings_readout_message(readout.status));
        // Who holds the port, or that the device went, and what to do, on the line after.
        std::string why = readout.port_problem;
        if (readout.status == SettingsReadoutStatus::PortUnavailable && heldByTerminal(form, port))
            why = settings_port_held_by_terminal_text(form.COM->DeviceName().toStdString());
        if (!why.empty())
            text += QLatin1Char('\n') + QString::fromStdString(why);
        ShowMessage(text);
        return;
    }
    TValueListEditor* grid = Form3->ValueListEditor1;
    grid->ClearStrings();
    for (const SettingsRow& row : readout.rows)
        grid->InsertRow(localText(row.key), localText(row.value), true);
    // Shown anew it comes up on top; shown already, it is brought there.
    const bool shown = Form3->isVisible();
    Form3->show();
    if (shown) {
        Form3->raise();
        Form3->activateWindow();
    }
}
