#include "ui/TerminalCommand.h"

#include "ui/CommandRunner.h"
#include "ui/MainForm.h"
#include "ui/TerminalGreeting.h"
#include "ui/Unit1.h"
#include "ui/platform/TVaComm.h"
#include "ui/platform/TVaTerminal.h"

void RunTerminalCommand(TForm2& form, TTerminalForm& terminal) {
    // Not while an update or a readout runs. The claim lasts this call only:
    // F1 during the greeting runs the command anew, and a command that
    // claims later stops the greeting (see TTerminalForm).
    CommandRunner::Claim claim = form.Commands->TryClaim();
    if (!claim)
        return;
    const QString port = form.SelectedPortName();
    TVaTerminal& view = *terminal.VaTerminal1;
    TVaComm& comm = *form.COM;

    // A greeting still playing must not go on writing into the new one.
    terminal.Greeting->Stop();
    view.Clear();
    view.SetCaptureFile(QString::fromLatin1(kTerminalCaptureFile));
    view.SetCapture(true);
    // Attached only once the port is open: a terminal left attached to a
    // port that did not open would take every later reply of COM, and a
    // packaged update would never see its "ASK106".
    view.SetComm(nullptr);
    comm.Close();
    comm.SetDeviceName(port);
    try {
        comm.Open();
    } catch (...) {
        // A terminal shown for the port before has none now.
        terminal.hide();
        throw;
    }
    view.SetComm(&comm);

    // Shown at once rather than after the greeting, so that the module's
    // answers can be watched as they come.
    terminal.show();
    terminal.raise();
    terminal.activateWindow();
    view.setFocus();
    terminal.Greeting->Start(&comm);
}
