/*
 * Builds the settings window once and afterwards only hides and shows it, so its grid keeps its
 * rows between uses. The constructor creates the window, then its controls, then lays them out and
 * registers the window for dialog keys; later messages come to handle. Grid text is wide; the
 * Write button takes it through the ANSI code page to compose the JSON, then through UTF-8 for the
 * message box.
 */
#include "win/settings_form.h"

#include <string>
#include <vector>

#include "settings/settings_composition.h"
#include "win/dpi.h"
#include "win/form_font.h"
#include "win/form_procedure.h"
#include "win/message_loop.h"
#include "win/show_message.h"

TForm3* Form3 = nullptr;

namespace {

constexpr const wchar_t* kClassName = L"TForm3";
constexpr int kGridId = 100;
constexpr int kButton1Id = 101;
constexpr int kButton2Id = 102;
// Client size before scaling; layOut turns it into an outer size for the window's DPI.
constexpr int kClientWidth = 550;
constexpr int kClientHeight = 489;

// Characters the ANSI code page lacks are replaced by a substitute, so the conversion can lose
// text.
std::string ansiText(const std::wstring& text) {
    if (text.empty()) return "";
    const int size = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                          nullptr);
    return bytes;
}

// An empty result means either empty input or bytes the code page rejects under these flags;
// SettingsCellText tells the two apart by looking at the input.
std::wstring decoded(const std::string& bytes, UINT code_page, DWORD flags) {
    if (bytes.empty()) return L"";
    const int size = ::MultiByteToWideChar(code_page, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (size <= 0) return L"";
    std::wstring text(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(code_page, flags, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
    return text;
}

}  // namespace

// The strict flag makes invalid UTF-8 fail instead of yielding replacement characters. The bytes
// D0 96 decode as "Ж"; a lone C6 is not valid UTF-8, so it is decoded again in the ANSI code page,
// where 1251 also gives "Ж".
std::wstring SettingsCellText(const std::string& bytes) {
    std::wstring text = decoded(bytes, CP_UTF8, MB_ERR_INVALID_CHARS);
    return text.empty() && !bytes.empty() ? decoded(bytes, CP_ACP, 0) : text;
}

TForm3::TForm3(HWND owner) : owner_(owner) {
    Form3 = this;
    RegisterFormClass<TForm3>(kClassName);
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);

    const DWORD style = WS_OVERLAPPEDWINDOW;
    // Messages already arrive during this call, before the grid and buttons exist.
    window_ = ::CreateWindowExW(0, kClassName, L"Config", style, CW_USEDEFAULT, CW_USEDEFAULT, kClientWidth,
                                kClientHeight, owner, nullptr, instance, this);
    ValueListEditor1 = std::make_unique<TValueListEditor>(window_, kGridId);
    // For a child window the menu parameter carries the control id, which comes back in
    // WM_COMMAND. The 10 by 10 size is only a placeholder until layOut runs.
    auto button = [&](int id, const wchar_t* caption) {
        return ::CreateWindowExW(0, L"BUTTON", caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10, 10,
                                 window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    };
    Button1 = button(kButton1Id, L"OK");
    Button2 = button(kButton2Id, L"Write");
    layOut(WindowDpi(window_), true);
    AddDialogWindow(window_);
}

// Needs the grid and both buttons to exist. The constructor passes true to size the window; a DPI
// change passes false, because the window already has the size the system suggested.
void TForm3::layOut(int dpi, bool size_window) {
    if (size_window) {
        const SIZE outer = OuterSizeFor(kClientWidth, kClientHeight, WS_OVERLAPPEDWINDOW, 0, dpi);
        ::SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ApplyFont(window_, FormFont(dpi));
    // The controls keep their place and size when the window is resized.
    PlaceScaled(ValueListEditor1->Handle(), 2, 6, 545, 441, dpi);
    ValueListEditor1->SetColumnWidths(Scaled(243, dpi), Scaled(296, dpi));
    PlaceScaled(Button1, 2, 456, 75, 25, dpi);
    PlaceScaled(Button2, 472, 456, 75, 25, dpi);
}

LRESULT TForm3::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND:
            // IDCANCEL is what Esc becomes in IsDialogMessage, so Esc hides the window just as OK
            // does.
            if (LOWORD(wparam) == kButton1Id || LOWORD(wparam) == IDCANCEL) Guarded([this] { Button1Click(); });
            if (LOWORD(wparam) == kButton2Id) Guarded([this] { Button2Click(); });
            // Enter arrives as IDOK when no button takes it; with the focus in the grid it opens
            // the focused row for editing.
            if (LOWORD(wparam) == IDOK && ::GetFocus() == ValueListEditor1->Handle()) ValueListEditor1->EditFocusedRow();
            return 0;
        case WM_NOTIFY:
            // The grid can notify while it is still being constructed, when the pointer is null.
            if (ValueListEditor1 && ValueListEditor1->Notify(*reinterpret_cast<const NMHDR*>(lparam))) return 0;
            break;
        // Returning here keeps DefWindowProc from destroying the window, which Show needs again
        // later.
        case WM_CLOSE:
            ::ShowWindow(window_, SW_HIDE);
            return 0;
        case WM_DPICHANGED: {
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            layOut(HIWORD(wparam), false);
            return 0;
        }
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, wparam, lparam);
}

void TForm3::Show() {
    // Read before ShowWindow changes it: a window already up keeps its position and its focused
    // control.
    const bool shown = Visible();
    if (!shown) CentreWindow(window_, owner_);
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
    if (!shown) ::SetFocus(ValueListEditor1->Handle());
}

void TForm3::Button1Click() { ::ShowWindow(window_, SW_HIDE); }

void TForm3::Button2Click() {
    // Composed as 8-bit text in the ANSI code page and shown from it again.
    std::vector<SettingsRow> rows;
    // Row 0 is left out: with a RowCount of 3, rows 1 and 2 are composed. Column 0 is the key and
    // column 1 the value.
    for (int i = 1; i < ValueListEditor1->RowCount(); ++i)
        rows.push_back({ansiText(ValueListEditor1->Cells(0, i)), ansiText(ValueListEditor1->Cells(1, i))});
    const std::wstring text = decoded(compose_settings_json(rows), CP_ACP, 0);
    // ShowMessage takes UTF-8.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string shown(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), shown.data(), size, nullptr,
                          nullptr);
    ShowMessage(shown);
}
