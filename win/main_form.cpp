#include "win/main_form.h"

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <stdexcept>

#include "devices/device_process.h"
#include "ports/port_list.h"
#include "ports/port_name.h"
#include "ports/system_ports.h"
#include "window/devices_window.h"
#include "window/flash_button.h"
#include "window/settings_readout_flow.h"
#include "window/terminal_command.h"
#include "window/update_stop_button.h"
#include "link/wide_text.h"
#include "win/devices_form.h"
#include "win/dpi.h"
#include "win/flash_button_window_side.h"
#include "win/form_font.h"
#include "win/form_procedure.h"
#include "win/message_loop.h"
#include "win/remembered_choice.h"
#include "win/settings_form.h"
#include "win/settings_window_side.h"
#include "win/show_message.h"
#include "win/stage_line.h"
#include "win/terminal_form.h"
#include "win/terminal_view.h"

TForm2* Form2 = nullptr;

namespace {

constexpr const wchar_t* kClassName = L"TForm2";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;  // fixed single border

std::wstring windowText(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int got = ::GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(got, 0)));
    return text;
}

}  // namespace

TForm2::TForm2() {
    Form2 = this;
    RegisterFormClass<TForm2>(kClassName);

    window_ = ::CreateWindowExW(0, kClassName, L"Pelorus Wi-Fi Firmware Update", kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                445, 157, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!window_) throw std::runtime_error("the main window could not be made");
    COM = std::make_unique<ComPort>(window_);
    Commands = std::make_unique<CommandRunner>(window_);
    Commands->Gate().on_busy_changed([this](bool busy) { commandBusyChanged(busy); });
    buildControls();
    AddDialogWindow(window_);
    // A raised priority that cannot starve the machine; refused, it stays.
    ::SetPriorityClass(::GetCurrentProcess(), ABOVE_NORMAL_PRIORITY_CLASS);
    // An error of the creation handler is shown and the window is built on.
    Guarded([this] { FormCreate(); });
}

TForm2::~TForm2() {
    // It waits for its devices and uses the gate, which goes with Commands.
    devices_.reset();
    if (Form2 == this) Form2 = nullptr;
}

void TForm2::buildControls() {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    auto control = [&](const wchar_t* type, const wchar_t* text, DWORD style, int id) {
        return ::CreateWindowExW(0, type, text, WS_CHILD | style, 0, 0, 10, 10, window_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    };
    // Created in tab order (Button1, the bar, the port list, Button3,
    // Button2); the labels take no focus.
    Button1 = control(L"BUTTON", L"Прошить", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, kButton1Id);
    PB_Upload = control(PROGRESS_CLASSW, L"", WS_VISIBLE, kProgressId);
    ::SendMessageW(PB_Upload, PBM_SETRANGE32, 0, 100);
    ::SendMessageW(PB_Upload, PBM_SETSTEP, 1, 0);
    ComPorts = control(WC_COMBOBOXW, L"", WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL,
                       kComPortsId);
    Button3 = control(L"BUTTON", L"Настройка", WS_TABSTOP | BS_PUSHBUTTON, kButton3Id);
    Button2 = control(L"BUTTON", L"Режим отладки", WS_TABSTOP | BS_PUSHBUTTON, kButton2Id);
    StopButton = control(L"BUTTON", L"Стоп", WS_TABSTOP | BS_PUSHBUTTON, kStopButtonId);
    stop_ = std::make_unique<UpdateStopButton>([this](const StopButtonLook& look) {
        ::SetWindowTextW(StopButton, wide_from_utf8(look.caption).c_str());
        ::EnableWindow(StopButton, look.enabled ? TRUE : FALSE);
        ::ShowWindow(StopButton, look.visible ? SW_SHOWNA : SW_HIDE);
    });
    Label1 = control(L"STATIC", L"COM Порт:", WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0);
    Label3 = control(L"STATIC", L"Погресс:", WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0);
    // The stage and the time left, in the free space right of "Погресс:".
    Stage = control(L"STATIC", L"", WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_ENDELLIPSIS, kStageId);
    layOut(WindowDpi(window_));
    ShowStageLine(Stage);

    // F1 and F5 act where the focus is on Button1 or the port list (its
    // edit part has the focus while one types).
    ::SetWindowSubclass(Button1, &TForm2::KeyProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
    ::SetWindowSubclass(ComPorts, &TForm2::KeyProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
    COMBOBOXINFO parts{};
    parts.cbSize = sizeof parts;
    if (::GetComboBoxInfo(ComPorts, &parts) && parts.hwndItem)
        ::SetWindowSubclass(parts.hwndItem, &TForm2::KeyProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
}

void TForm2::layOut(int dpi) {
    const SIZE outer = OuterSizeFor(445, 157, kStyle, 0, dpi);
    ::SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    HFONT font = FormFont(dpi);
    ApplyFont(window_, font);
    PlaceScaled(Button1, 8, 104, 75, 25, dpi);
    PlaceScaled(PB_Upload, 8, 59, 431, 17, dpi);
    // The height of a drop-down combo box includes its open list.
    PlaceScaled(ComPorts, 69, 8, 132, 160, dpi);
    PlaceScaled(Button3, 362, 104, 75, 25, dpi);
    PlaceScaled(Button2, 176, 104, 105, 25, dpi);
    PlaceScaled(StopButton, 89, 104, 105, 25, dpi);
    // Labels grow to their text like the original auto-sized ones when the
    // font is wider than Tahoma, but not into the control beside them.
    auto label = [&](HWND control, int left, int top, int width, int right) {
        const std::wstring caption = windowText(control);
        HDC dc = ::GetDC(window_);
        HGDIOBJ old = ::SelectObject(dc, font);
        SIZE extent{};
        ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
        ::SelectObject(dc, old);
        ::ReleaseDC(window_, dc);
        const int width_used = std::clamp(::MulDiv(extent.cx, 96, dpi) + 1, width, right - left);
        PlaceScaled(control, left, top, width_used, 13, dpi);
        return width_used;
    };
    label(Label1, 8, 11, 55, 68);
    const int stage_left = 8 + label(Label3, 8, 40, 44, 445) + 9;
    PlaceScaled(Stage, stage_left, 40, 439 - stage_left, 13, dpi);
}

LRESULT TForm2::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case kRunOnUiMessage:
            CommandRunner::HandleRunMessage(lparam);
            return 0;
        case kComDataMessage:
            comData(reinterpret_cast<std::string*>(lparam));
            return 0;
        case kComLostMessage:
            if (TerminalForm) Guarded([] { TerminalForm->DeviceLost(); });
            return 0;
        case WM_COMMAND: {
            const int id = LOWORD(wparam);
            const int code = HIWORD(wparam);
            if (id == kComPortsId && code == CBN_DROPDOWN) Guarded([this] { ComPortsDropDown(); });
            // Enter on the focused button comes from the dialog keys as IDOK.
            if ((id == kButton1Id && code == BN_CLICKED) || (id == IDOK && ::GetFocus() == Button1))
                Guarded([this] { Button1Click(); });
            if (id == kButton2Id && code == BN_CLICKED) Guarded([this] { Button2Click(); });
            if (id == kButton3Id && code == BN_CLICKED) Guarded([this] { Button3Click(); });
            // Esc comes from the dialog keys as IDCANCEL, wherever the focus is.
            if ((id == kStopButtonId && code == BN_CLICKED) || id == IDCANCEL) stop_->press();
            if (id == kFlashAllMenuId) Guarded([this] { ShowDevicesForm(); });
            if (id == kIdentifyModuleMenuId || id == kPreviousFirmwareMenuId) Guarded([this, id] { moduleCommand(id); });
            if (id == kSaveModuleFirmwareMenuId) Guarded([this] { SaveModuleFirmware(); });
            return 0;
        }
        case WM_CONTEXTMENU:
            if (reinterpret_cast<HWND>(wparam) == Button1) {
                Guarded([&] { showFlashMenu(lparam); });
                return 0;
            }
            break;
        case WM_KEYDOWN:
            // The form's own keys: no control has the focus.
            Guarded([&] { FormKeyDown(wparam); });
            return 0;
        case WM_DPICHANGED: {
            // Moved to a monitor of another dpi: the layout at that dpi, the
            // window where the system suggests.
            layOut(HIWORD(wparam));
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SHOWWINDOW:
            if (wparam) {
                CentreWindow(window_);
                if (!::GetFocus()) ::SetFocus(Button1);
            }
            break;
        case WM_CLOSE:
            // The several-devices window first: it ends its watch, which
            // holds the gate, or stays (and says why) while it updates.
            if (devices_ && !devices_->Close()) return 0;
            // Closing would cut an update short and leave the module half
            // written: the window stays until the command has ended.
            if (!Commands->Gate().may_close()) {
                Guarded([] { ShowMessage(CommandGate::close_refusal()); });
                return 0;
            }
            ::DestroyWindow(window_);
            return 0;
        case WM_DESTROY:
            COM->Close();
            ::PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, wparam, lparam);
}

std::string TForm2::selectedSerial() const { return SerialFromEntry(utf8_from_wide(windowText(ComPorts).c_str())); }

std::string TForm2::SelectedPortName() const {
    return PortNameFromEntry(utf8_from_wide(windowText(ComPorts).c_str()));
}

void TForm2::FormCreate() {
    ComPortsDropDown();
    if (::SendMessageW(ComPorts, CB_GETCOUNT, 0, 0) > 0) ::SendMessageW(ComPorts, CB_SETCURSEL, 0, 0);
}

void TForm2::ComPortsDropDown() {
    const PortListResult list = BuildPortList(system_ports());
    // The shown text stays as it was until the user picks an entry.
    const std::wstring shown = windowText(ComPorts);
    ::SendMessageW(ComPorts, CB_RESETCONTENT, 0, 0);
    for (const std::string& item : list.items)
        ::SendMessageW(ComPorts, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide_from_utf8(item).c_str()));
    ::SetWindowTextW(ComPorts, shown.c_str());
    // An empty list says why, greyed in the empty box, without becoming an
    // entry. Set on the box's edit field: the combo box's own message is not
    // honoured everywhere (Wine), and the hint is to show with the focus in
    // the box too, where it usually is.
    const std::wstring hint = list.items.empty() && !list.failed ? wide_from_utf8(kNoPelorusDeviceHint) : L"";
    COMBOBOXINFO box{};
    box.cbSize = sizeof box;
    if (::GetComboBoxInfo(ComPorts, &box) && box.hwndItem)
        ::SendMessageW(box.hwndItem, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(hint.c_str()));
    if (list.failed) throw std::runtime_error(list.error);
}

void TForm2::Button1Click() {
    FlashButtonWindowSide side(*this);
    run_flash_button(side_, side, Commands->Gate(), &record_);
}

void TForm2::Button2Click() {
    if (TerminalForm) run_terminal_command(side_, *TerminalForm, Commands->Gate(), TerminalForm->Greeting,
                                              TerminalForm->CapturePlace);
}

void TForm2::Button3Click() {
    if (!Form3) return;
    SettingsWindowSide side(*COM, *Form3, Stage);
    run_settings_readout(side_, side, Commands->Gate());
}

void TForm2::commandBusyChanged(bool busy) {
    // Disabling the focused button moves the focus on; it comes back after.
    if (busy) button1_had_focus_ = ::GetFocus() == Button1;
    if (busy && button1_had_focus_) ::SetFocus(window_);
    ::EnableWindow(Button1, busy ? FALSE : TRUE);
    if (!busy && button1_had_focus_ && ::GetActiveWindow() == window_) ::SetFocus(Button1);
}

void TForm2::comData(std::string* piece) {
    std::unique_ptr<std::string> owned(piece);
    // Every byte goes to the terminal while it is attached; the component
    // has no other reader.
    if (TerminalForm && TerminalForm->VaTerminal1->Comm() == COM.get())
        Guarded([&] { TerminalForm->VaTerminal1->Received(*owned); });
}
