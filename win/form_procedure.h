// The window class and procedure of each of our forms: the procedure hands
// every message to the form object the window was created for. The object comes as the creation
// parameter (CreateWindowExW's last argument) and is kept in the window's
// user data; messages before WM_NCCREATE go to the default procedure.
// A form befriends FormProcedure<itself> for its `window_` and `handle`.
#pragma once

#include <windows.h>

template <class Form>
LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* form = reinterpret_cast<Form*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form) return ::DefWindowProcW(window, message, wparam, lparam);
    form->window_ = window;
    return form->handle(message, wparam, lparam);
}

// Registers the window class `name` for Form's windows: FormProcedure<Form>,
// the program's icon, the arrow cursor, the dialog colour behind the controls.
template <class Form>
void RegisterFormClass(const wchar_t* name) {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = &FormProcedure<Form>;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.hIcon = ::LoadIconW(type.hInstance, MAKEINTRESOURCEW(1));
    type.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    type.lpszClassName = name;
    ::RegisterClassExW(&type);
}
