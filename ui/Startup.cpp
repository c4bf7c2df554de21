#include "ui/Startup.h"

#include "ui/MainForm.h"
#include "ui/PortName.h"
#include "ui/Unit1.h"
#include "ui/Unit3.h"
#include "ui/platform/TApplication.h"

void CreateApplicationForms(TApplication& app) {
    app.CreateForm<TForm2>();
    app.CreateForm<TTerminalForm>();
    app.CreateForm<TForm3>();
    // The terminal talks through the main window's serial component and
    // yields to its commands.
    TerminalForm->Serve(Form2->COM, Form2->Commands, [] { return NarrowPortName(Form2->SelectedPortName()); });
}
