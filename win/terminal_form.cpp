/*
 * Hosts one fixed-size terminal view in a resizable window and moves the view against the window's
 * own scroll bars when the window is too small for it. A session runs through reset_view,
 * open_port and show_terminal, all working on the ComPort handed to the constructor, which this
 * form opens and closes but does not own. Closing the window detaches the view, closes the port
 * and hides the window, so window and view stay alive for the next showing. A capture failure
 * takes a detour through a posted message, while a lost device comes in through DeviceLost.
 */
#include "win/terminal_form.h"

#include <shlobj.h>

#include <algorithm>
#include <memory>

#include "terminal/terminal_texts.h"
#include "link/wide_text.h"
#include "win/com_port.h"
#include "win/dpi.h"
#include "win/form_procedure.h"
#include "win/show_message.h"
#include "win/terminal_view.h"

TTerminalForm* TerminalForm = nullptr;

namespace {

constexpr const wchar_t* kClassName = L"TTerminalForm";
// The view's place in the layout; the window's outer size is 837 x 358.
constexpr int kViewWidth = 819;
constexpr int kViewHeight = 320;
constexpr int kOuterWidth = 837;
constexpr int kOuterHeight = 358;
// Carries a capture failure's text (a new std::string) to the window.
constexpr UINT kCaptureFailedNotice = WM_APP + 10;

}  // namespace

TTerminalForm::TTerminalForm(HWND owner, ComPort& com, CommandGate& gate, std::function<std::string()> selected_port)
    : com_(com), loss_(gate, std::move(selected_port), [](const std::string& text) { ShowFailure(text); }) {
    // Set before the window exists, so code that runs during its creation can already reach the
    // form through the global.
    TerminalForm = this;
    Greeting.yield_to(gate);
    RegisterFormClass<TTerminalForm>(kClassName);

    // Scroll bars come when the window is made smaller than the view.
    window_ = ::CreateWindowExW(0, kClassName, L"TerminalForm", WS_OVERLAPPEDWINDOW | WS_HSCROLL | WS_VSCROLL,
                                CW_USEDEFAULT, CW_USEDEFAULT,
                                kOuterWidth, kOuterHeight, owner, nullptr, ::GetModuleHandleW(nullptr), this);
    // The dpi is asked of the finished window, so the window is first made at its unscaled size
    // and then resized.
    const int dpi = WindowDpi(window_);
    ::SetWindowPos(window_, nullptr, 0, 0, Scaled(kOuterWidth, dpi), Scaled(kOuterHeight, dpi),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The form never deletes the view: the view's window frees it when that window is destroyed.
    VaTerminal1 = TerminalView::Create(window_, 1);
    // updateScrollBars below scales with dpi_, so it must be set first.
    dpi_ = dpi;
    PlaceScaled(VaTerminal1->Handle(), 0, 0, kViewWidth, kViewHeight, dpi);
    updateScrollBars();
    VaTerminal1->CaptureFailed = [this](const std::string& reason) {
        // Shown after the piece that found the fault has been handled.
        auto* text = new std::string(terminal_capture_failed_text(VaTerminal1->CaptureFile(), reason));
        // The posted message owns the string until handle takes it back; if posting fails nobody
        // will receive it, so it is freed here.
        if (!::PostMessageW(window_, kCaptureFailedNotice, 0, reinterpret_cast<LPARAM>(text))) delete text;
    };
}

LRESULT TTerminalForm::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        // Answered without DefWindowProcW, whose default for WM_CLOSE is to destroy the window and
        // with it the view that the next showing needs.
        case WM_CLOSE:
            Guarded([this] { FormClose(); });
            hide_terminal();
            return 0;
        case WM_DPICHANGED: {
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            // The resize above already sends WM_SIZE while dpi_ still holds the old value, so the
            // scroll bars are worked out again after the new dpi is stored.
            dpi_ = HIWORD(wparam);
            VaTerminal1->DpiChanged(dpi_);
            updateScrollBars();
            return 0;
        }
        case WM_SIZE:
            updateScrollBars();
            return 0;
        case WM_HSCROLL:
        case WM_VSCROLL:
            // The low word carries just the kind of request; scroll reads a dragged thumb's
            // position from the scroll bar itself, as the message has no more than 16 bits for it.
            scroll(message == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wparam));
            return 0;
        // The frame has no use for keys, so the focus goes on to the view, which sends them to the
        // port.
        case WM_SETFOCUS:
            if (VaTerminal1) ::SetFocus(VaTerminal1->Handle());
            return 0;
        case kCaptureFailedNotice: {
            // Takes the string over from the message, so it is freed even if showing it throws.
            std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lparam));
            ShowFailure(*text);
            return 0;
        }
        default:
            return ::DefWindowProcW(window_, message, wparam, lparam);
    }
}

void TTerminalForm::updateScrollBars() {
    // Size messages can come before the constructor has made the view, for example from its own
    // resize to the dpi.
    if (!VaTerminal1) return;
    // The client area without the bars decides whether they are needed; a
    // bar that comes takes room from the other direction.
    RECT client{};
    ::GetClientRect(window_, &client);
    const LONG_PTR style = ::GetWindowLongPtrW(window_, GWL_STYLE);
    const int bar_width = ::GetSystemMetrics(SM_CXVSCROLL);
    const int bar_height = ::GetSystemMetrics(SM_CYHSCROLL);
    // Visible bars are added back, so the decision does not depend on which bars are up now. That
    // matters because showing or hiding a bar changes the client area and brings another WM_SIZE
    // here; the nested call then reaches the same decision.
    const int full_width = client.right + ((style & WS_VSCROLL) ? bar_width : 0);
    const int full_height = client.bottom + ((style & WS_HSCROLL) ? bar_height : 0);
    const int width = Scaled(kViewWidth, dpi_);
    const int height = Scaled(kViewHeight, dpi_);
    bool horizontal = width > full_width;
    bool vertical = height > full_height;
    // With a scaled view of 819 x 320, a full area of 810 x 330 and 17-pixel bars, the width needs
    // a bar (819 > 810). That bar leaves 313 of the height, less than 320, so the vertical bar
    // comes too. At most one of these two lines can add a bar.
    if (horizontal && !vertical) vertical = height > full_height - bar_height;
    if (vertical && !horizontal) horizontal = width > full_width - bar_width;
    // Sets one bar's range and page. A needed bar has a page of at least 1, since a tiny window
    // can make the remaining room zero or negative, which would turn into a huge unsigned page.
    auto set = [this](int bar, bool needed, int size, int page) {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE;
        info.nMin = 0;
        // The range includes its end: a size of 819 gives 0 to 818, and with a page of 793 the
        // last position is 818 - 793 + 1 = 26, exactly the hidden part.
        info.nMax = size - 1;
        // A page as large as the range hides the bar.
        info.nPage = static_cast<UINT>(needed ? std::max(page, 1) : size);
        ::SetScrollInfo(window_, bar, &info, TRUE);
    };
    set(SB_HORZ, horizontal, width, full_width - (vertical ? bar_width : 0));
    set(SB_VERT, vertical, height, full_height - (horizontal ? bar_height : 0));
    // A new range or page can make the system move the positions, so the view is placed again from
    // them.
    placeView();
}

// Works out the wished position without checking its limits; SetScrollInfo brings it into range,
// and placeView reads the corrected value back. Requests not listed keep the current position.
void TTerminalForm::scroll(int bar, int request) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    ::GetScrollInfo(window_, bar, &info);
    const int line = Scaled(16, dpi_);
    int position = info.nPos;
    switch (request) {
        case SB_LINEUP: position -= line; break;
        case SB_LINEDOWN: position += line; break;
        case SB_PAGEUP: position -= static_cast<int>(info.nPage); break;
        case SB_PAGEDOWN: position += static_cast<int>(info.nPage); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: position = info.nTrackPos; break;
        default: break;
    }
    info.fMask = SIF_POS;
    info.nPos = position;
    ::SetScrollInfo(window_, bar, &info, TRUE);
    placeView();
}

// A horizontal position of 26 puts the view's left edge at -26, which brings its right end into
// the window.
void TTerminalForm::placeView() {
    // The view moves against the scroll bars' positions (the system keeps
    // them within their ranges).
    auto position = [this](int bar) {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_POS;
        ::GetScrollInfo(window_, bar, &info);
        return info.nPos;
    };
    ::SetWindowPos(VaTerminal1->Handle(), nullptr, -position(SB_HORZ), -position(SB_VERT), Scaled(kViewWidth, dpi_),
                   Scaled(kViewHeight, dpi_), SWP_NOZORDER | SWP_NOACTIVATE);
}

// The view is detached first, so nothing the port still receives lands on the cleared screen or in
// the new capture. The file name must be set before the capture is switched on, because SetCapture
// opens the file named at that moment.
void TTerminalForm::reset_view(const std::string& capture_file) {
    VaTerminal1->SetComm(nullptr);
    VaTerminal1->Clear();
    VaTerminal1->SetCaptureFile(capture_file);
    VaTerminal1->SetCapture(true);
}

// The old connection is closed before the name changes, and the view is attached last, once Open
// has returned.
void TTerminalForm::open_port(const std::string& port) {
    com_.Close();
    com_.SetDeviceName(port);
    com_.Open();
    VaTerminal1->SetComm(&com_);
}

void TTerminalForm::show_terminal() {
    // Centred on the screen whenever it comes up from hidden.
    if (!Visible()) CentreWindow(window_);
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
    ::SetFocus(VaTerminal1->Handle());
}

void TTerminalForm::hide_terminal() { ::ShowWindow(window_, SW_HIDE); }

std::string TTerminalForm::documents_folder() {
    // The shell's older call: the newer one's result is freed through ole32,
    // which the program does not otherwise need.
    wchar_t folder[MAX_PATH] = {};
    // Just S_OK counts. S_FALSE, which the call returns for a folder that does not exist, gives
    // the empty string as well.
    if (::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) return "";
    return utf8_from_wide(folder);
}

// The writer holds the component's address and not the form's, so it must not be used after the
// component is gone. It writes to whatever port the component has open at the time of the call.
PortWriter TTerminalForm::port_writer() {
    ComPort* com = &com_;
    return [com](std::string_view bytes) { com->WriteText(std::string(bytes)); };
}

// The greeting is stopped before the port closes, so its timer has nothing left to write to a
// closed port. Hiding the window is left to the caller.
void TTerminalForm::FormClose() {
    Greeting.stop();
    VaTerminal1->SetComm(nullptr);
    com_.Close();
}

void TTerminalForm::DeviceLost() {
    // A notice from before the port was closed, or opened anew, is spent.
    if (!com_.Active() || !com_.Lost()) return;
    // Visibility, attachment and port name are read while the component is still open. The port is
    // closed in either case, but the greeting is stopped and the loss reported just when the
    // terminal was attached and on screen.
    const bool shown = VaTerminal1->Comm() == &com_ && Visible();
    const std::string port = com_.DeviceName();
    com_.Close();
    if (!shown) return;
    Greeting.stop();
    loss_.lost(port);
}
