// The main window's keys: F1 clicks the hidden Button2 (the terminal), F5
// the hidden Button3 (the settings readout), with any modifier held, where
// the focus is on the form, Button1 or the port list. The key is not taken:
// the control handles it as usual.
#include <windows.h>

#include <commctrl.h>

#include "win/main_form.h"
#include "win/show_message.h"

void TForm2::FormKeyDown(WPARAM key) {
    if (Commands->Busy()) return;
    if (key == VK_F1) Button2Click();
    if (key == VK_F5) Button3Click();
}

LRESULT CALLBACK TForm2::KeyProcedure(HWND control, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                      DWORD_PTR form) {
    if ((message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && (wparam == VK_F1 || wparam == VK_F5)) {
        auto* self = reinterpret_cast<TForm2*>(form);
        Guarded([&] { self->FormKeyDown(wparam); });
    }
    if (message == WM_NCDESTROY) ::RemoveWindowSubclass(control, &TForm2::KeyProcedure, 1);
    return ::DefSubclassProc(control, message, wparam, lparam);
}
