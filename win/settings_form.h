// The settings window Form3 (TForm3, caption "Config"), created third at
// start and shown by the settings readout (F5) with the module's settings in
// its key/value grid ValueListEditor1. "Write" (Button2Click) composes the
// rows into a JSON text and shows it; nothing is sent or stored. "OK"
// (Button1Click) and closing only hide the window; the rows stay until the
// next readout replaces them. Owned by the main window: above it, no
// task-bar entry of its own.
#pragma once

#include <windows.h>

#include <memory>

#include "win/value_list_editor.h"

class TForm3 {
public:
    explicit TForm3(HWND owner);

    HWND Handle() const { return window_; }
    std::unique_ptr<TValueListEditor> ValueListEditor1;
    HWND Button1 = nullptr;
    HWND Button2 = nullptr;

    // Shows the window without waiting for it: centred over the main window
    // when it comes up, brought to the top when it is up already.
    void Show();
    bool Visible() const { return ::IsWindowVisible(window_) != FALSE; }

    void Button1Click();
    void Button2Click();

private:
    template <class Form>
    friend LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    // The controls at `dpi`; the window sized for them at the start.
    void layOut(int dpi, bool size_window);

    HWND window_ = nullptr;
    HWND owner_ = nullptr;
};

extern TForm3* Form3;

// Settings text (8-bit, as the module stores it) for the grid: UTF-8 when
// it is that, else the ANSI code page.
std::wstring SettingsCellText(const std::string& bytes);
