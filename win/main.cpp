// pelorus-wifi-update.exe: the window for Windows. Makes the three windows in
// their order (the main window, the terminal, the settings window) and runs
// the message loop until the main window is closed.
#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "kept/user_data_folder.h"
#include "win/main_form.h"
#include "win/message_loop.h"
#include "win/settings_form.h"
#include "win/show_message.h"
#include "win/terminal_form.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES | ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);
    // Logs, record and images of an earlier version where this one keeps them.
    move_earlier_user_data();
    try {
        auto form2 = std::make_unique<TForm2>();
        TForm2* main = form2.get();
        auto terminal = std::make_unique<TTerminalForm>(form2->Handle(), *form2->COM, form2->Commands->Gate(),
                                                        [main] { return main->SelectedPortName(); });
        auto form3 = std::make_unique<TForm3>(form2->Handle());
        ::ShowWindow(form2->Handle(), show);
        ::UpdateWindow(form2->Handle());
        RunMessageLoop();
    } catch (...) {
        ShowException(CurrentErrorText(std::current_exception()));
    }
    return 0;
}
