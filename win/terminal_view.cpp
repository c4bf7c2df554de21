/*
 * Shows a serial device's output in a child window and sends typed keys back to the device.
 * Received bytes go raw to the capture, are decoded to characters, written to the screen model and
 * then repainted with the view moved to the newest rows. Typed characters take the opposite way to
 * the component and are not drawn here. Painting, cursor and scrolling share top_, an index that
 * runs through the scroll-back rows and on into the live screen. The window owns the object:
 * Create allocates it and WM_NCDESTROY deletes it.
 */
#include "win/terminal_view.h"

#include <algorithm>
#include <optional>

#include "terminal/terminal_keys.h"
#include "win/com_port.h"
#include "win/dpi.h"

namespace {

constexpr const wchar_t* kClassName = L"PelorusTerminalView";
constexpr UINT_PTR kBlinkTimer = 1;

// Turns a row into UTF-16 for the Windows calls. A character from 0x10000 up becomes a surrogate
// pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give 0xD83D and whose lower ten bits
// 0x200 give 0xDE00.
std::wstring utf16(const std::u32string& row) {
    std::wstring text;
    for (char32_t c : row) {
        if (c < 0x10000) {
            text += static_cast<wchar_t>(c);
        } else {
            c -= 0x10000;
            text += static_cast<wchar_t>(0xD800 + (c >> 10));
            text += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
        }
    }
    return text;
}

// Registers the class once per process; the flag has no lock, as the view belongs to one thread.
void registerClass() {
    static bool registered = false;
    if (registered) return;
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.style = CS_HREDRAW | CS_VREDRAW;
    // A plain default procedure serves while the window is being created, when no view object
    // exists yet; Create puts the real one in afterwards.
    type.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
        return ::DefWindowProcW(window, message, wparam, lparam);
    };
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.hCursor = ::LoadCursorW(nullptr, IDC_IBEAM);
    type.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    type.lpszClassName = kClassName;
    ::RegisterClassExW(&type);
    registered = true;
}

}  // namespace

// The size of 10 x 10 is a placeholder, as the caller places the control. The object pointer is
// stored before the procedure is exchanged, so the new procedure finds its view from the first
// message on.
TerminalView* TerminalView::Create(HWND parent, int id) {
    registerClass();
    HWND window = ::CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP, 0, 0, 10, 10,
                                    parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                    ::GetModuleHandleW(nullptr), nullptr);
    auto* view = new TerminalView(window);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TerminalView::procedure));
    // The font also sets the cell size, which painting and the cursor's place depend on.
    view->makeFont(WindowDpi(window));
    view->updateScrollBar(true);
    ::SetTimer(window, kBlinkTimer, kBlinkTimeMs, nullptr);
    return view;
}

TerminalView::TerminalView(HWND window) : window_(window) {}

// Cell sizes change with the font, so the whole view is repainted; resizing the control is left to
// its owner.
void TerminalView::DpiChanged(int dpi) {
    makeFont(dpi);
    ::InvalidateRect(window_, nullptr, FALSE);
}

void TerminalView::makeFont(int dpi) {
    // The old font can be deleted because paint and the measuring below put the previous font back
    // before they let go of their device context.
    if (font_) ::DeleteObject(font_);
    // A negative height asks for 13 scaled pixels of character height, without the font's internal
    // leading.
    font_ = ::CreateFontW(-Scaled(13, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, FIXED_PITCH | FF_MODERN, L"Courier New");
    HDC dc = ::GetDC(window_);
    HGDIOBJ old = ::SelectObject(dc, font_);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, old);
    ::ReleaseDC(window_, dc);
    // The metrics stay zero if they cannot be read; a cell of at least 1 x 1 keeps the cursor's
    // rectangle from being empty.
    cell_ = SIZE{std::max<LONG>(metrics.tmAveCharWidth, 1), std::max<LONG>(metrics.tmHeight, 1)};
}

LRESULT CALLBACK TerminalView::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* view = reinterpret_cast<TerminalView*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!view) return ::DefWindowProcW(window, message, wparam, lparam);
    // The last message a window gets. The pointer is cleared before the object goes, so nothing
    // can reach the deleted view through the window, and the default handling afterwards uses the
    // arguments alone.
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        ::DeleteObject(view->font_);
        delete view;
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    return view->handle(message, wparam, lparam);
}

LRESULT TerminalView::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT:
            paint();
            return 0;
        case WM_ERASEBKGND:
            return 1;  // painted whole in WM_PAINT
        case WM_TIMER:
            if (wparam == kBlinkTimer) {
                cursor_shown_ = !cursor_shown_;
                // Only the cursor's cell: a blink must cost next to nothing
                // while the device is silent.
                if (const std::optional<RECT> cursor = cursorCell()) ::InvalidateRect(window_, &*cursor, FALSE);
            }
            return 0;
        // Asks dialog-style keyboard handling to leave characters and arrow keys to this control.
        case WM_GETDLGCODE:
            return DLGC_WANTCHARS | DLGC_WANTARROWS;
        case WM_LBUTTONDOWN:
            ::SetFocus(window_);
            return 0;
        case WM_CHAR:
            typed(static_cast<wchar_t>(wparam));
            return 0;
        case WM_VSCROLL: {
            SCROLLINFO info{};
            info.cbSize = sizeof info;
            info.fMask = SIF_ALL;
            ::GetScrollInfo(window_, SB_VERT, &info);
            // Requests that are not listed keep the current row; scrollTo limits the result, so
            // the steps below need no checks of their own.
            int top = top_;
            switch (LOWORD(wparam)) {
                case SB_LINEUP: top -= 1; break;
                case SB_LINEDOWN: top += 1; break;
                case SB_PAGEUP: top -= TerminalScreen::kRows; break;
                case SB_PAGEDOWN: top += TerminalScreen::kRows; break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION: top = info.nTrackPos; break;
                case SB_TOP: top = 0; break;
                case SB_BOTTOM: top = screen_.ScrollBackSize(); break;
                default: break;
            }
            scrollTo(top);
            return 0;
        }
        case WM_MOUSEWHEEL:
            // One wheel notch forward is 120, which makes 120 / 120 * 3 = 3 rows towards the older
            // output.
            scrollTo(top_ - GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA * 3);
            return 0;
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(visibleText().size());
        case WM_GETTEXT: {
            const std::wstring text = visibleText();
            const size_t room = static_cast<size_t>(wparam);
            // Without this return, room - 1 below would wrap round to a huge count.
            if (room == 0) return 0;
            // The room includes the closing null: a buffer of 10 gets at most 9 characters, and
            // the answer is 9.
            const size_t copied = std::min(text.size(), room - 1);
            auto* out = reinterpret_cast<wchar_t*>(lparam);
            std::copy_n(text.data(), copied, out);
            out[copied] = L'\0';
            return static_cast<LRESULT>(copied);
        }
        default:
            return ::DefWindowProcW(window_, message, wparam, lparam);
    }
}

// With 100 rows of scroll-back, index 99 is the newest of them and index 100 the first row of the
// live screen.
std::u32string TerminalView::shownRow(int index) const {
    const int back = screen_.ScrollBackSize();
    if (index < back) return screen_.ScrollBackRow(index);
    return screen_.Row(index - back);
}

// Joins the rows of the live screen, wherever top_ stands, with a line break between rows and none
// after the last.
std::wstring TerminalView::visibleText() const {
    std::wstring text;
    for (int r = 0; r < TerminalScreen::kRows; ++r) {
        if (r > 0) text += L"\r\n";
        text += utf16(screen_.Row(r));
    }
    return text;
}

std::optional<RECT> TerminalView::cursorCell() const {
    // With 100 scroll-back rows and the cursor in screen row 5, a top_ of 100 puts it in window
    // row 5. With top_ at 80 it would be row 25, below the 20 shown, so there is no cell.
    const int row = screen_.ScrollBackSize() + screen_.CursorRow() - top_;
    if (row < 0 || row >= TerminalScreen::kRows) return std::nullopt;
    const int column = screen_.CursorColumn();
    return RECT{column * cell_.cx, row * cell_.cy, (column + 1) * cell_.cx, (row + 1) * cell_.cy};
}

// Draws everything anew, although a blink invalidates just the cursor's cell: BeginPaint clips the
// drawing to the invalid part. The black fill also wipes an earlier inverted cursor, so the
// inversion below starts from plain text.
void TerminalView::paint() {
    PAINTSTRUCT paint_state{};
    HDC dc = ::BeginPaint(window_, &paint_state);
    RECT client{};
    ::GetClientRect(window_, &client);
    ::FillRect(dc, &client, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    HGDIOBJ old = ::SelectObject(dc, font_);
    ::SetTextColor(dc, RGB(255, 255, 255));
    ::SetBkMode(dc, TRANSPARENT);
    for (int r = 0; r < TerminalScreen::kRows; ++r) {
        const std::wstring text = utf16(shownRow(top_ + r));
        if (!text.empty())
            ::ExtTextOutW(dc, 0, r * cell_.cy, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()), nullptr);
    }
    // Inverting after the text is drawn keeps the character under the block readable, black on
    // white.
    if (const std::optional<RECT> cursor = cursorCell(); cursor && cursor_shown_) ::InvertRect(dc, &*cursor);
    ::SelectObject(dc, old);
    ::EndPaint(window_, &paint_state);
}

void TerminalView::Clear() {
    screen_.Clear();
    // A half character left from earlier output must not join the first byte of the next.
    lead_byte_.clear();
    screenChanged();
}

void TerminalView::SetCapture(bool on) {
    if (!on) {
        capture_.Stop();
        return;
    }
    // The file is the one last given to SetCaptureFile; a failed start is reported through the
    // handler if one is set.
    if (!capture_.Start(capture_file_) && CaptureFailed) CaptureFailed(capture_.Error());
}

// The capture comes before the decoding, so the file gets the bytes exactly as they came,
// including a half character that the screen still waits for.
void TerminalView::Received(const std::string& bytes) {
    if (capture_.Active() && !capture_.Write(bytes.data(), bytes.size()) && CaptureFailed)
        CaptureFailed(capture_.Error());
    // Decoded in the ANSI code page; a double-byte character split over two
    // pieces waits for its second half.
    std::string pending = lead_byte_ + bytes;
    lead_byte_.clear();
    std::u32string text;
    for (size_t i = 0; i < pending.size(); ++i) {
        const auto byte = static_cast<BYTE>(pending[i]);
        int width = 1;
        // In code page 932 a piece may end with 0x83 and the next begin with 0x41. The 0x83 is
        // kept in lead_byte_, and the next call decodes 0x83 0x41 as one character.
        if (::IsDBCSLeadByte(byte)) {
            if (i + 1 == pending.size()) {
                lead_byte_ = pending.substr(i);
                break;
            }
            width = 2;
        }
        wchar_t decoded[2] = {};
        // A failed conversion returns 0, so such bytes add nothing to the text.
        const int made = ::MultiByteToWideChar(CP_ACP, 0, pending.data() + i, width, decoded, 2);
        for (int k = 0; k < made; ++k) text += static_cast<char32_t>(decoded[k]);
        // Skips the second byte of a pair; the loop's own step covers the first.
        i += static_cast<size_t>(width - 1);
    }
    screen_.Write(text);
    screenChanged();
}

// Turns one typed character into the bytes for the device. Without an attached component the key
// is dropped.
void TerminalView::typed(wchar_t character) {
    if (!comm_) return;
    TypedKey key;
    // AltGr is reported as Ctrl with Alt, so a pressed Alt rules control out and AltGr characters
    // go as text. The key state also tells Backspace, character 8, from Ctrl+H, which gives the
    // same character.
    const bool control = ::GetKeyState(VK_CONTROL) < 0 && ::GetKeyState(VK_MENU) >= 0;
    // Tested before the control letters, so Ctrl+M, which also gives character 13, counts as
    // Enter.
    if (character == L'\r') {
        key.enter = true;
    } else if (control && character >= 1 && character <= 26) {
        // Character 3 becomes 'A' + 3 - 1, which is 'C'.
        key.control_letter = static_cast<char>('A' + character - 1);
    } else {
        char bytes[4] = {};
        const int made = ::WideCharToMultiByte(CP_ACP, 0, &character, 1, bytes, sizeof bytes, nullptr, nullptr);
        if (made > 0) key.text.assign(bytes, static_cast<size_t>(made));
    }
    const std::string sent = terminal_key_bytes(key);
    if (!sent.empty()) comm_->WriteText(sent);
}

void TerminalView::screenChanged() {
    // New output brings the view down to the screen, as a terminal does.
    updateScrollBar(true);
    // The cursor shows at once after new output, even if the blink had just hidden it.
    cursor_shown_ = true;
    ::InvalidateRect(window_, nullptr, FALSE);
}

// Brings the scroll bar in line with the scroll-back. Moving to the bottom sets top_ to the
// scroll-back's size, which makes the live screen's first row the first one shown.
void TerminalView::updateScrollBar(bool to_bottom) {
    const int back = screen_.ScrollBackSize();
    if (to_bottom) top_ = back;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    // The last flag greys the bar out while there is nothing to scroll, instead of removing it, so
    // the client width stays the same.
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    // With 100 scroll-back rows the range is 0 to 119 and the page 20, so the last position is
    // 100, the same as top_ at the bottom.
    info.nMax = back + TerminalScreen::kRows - 1;
    info.nPage = TerminalScreen::kRows;
    info.nPos = top_;
    ::SetScrollInfo(window_, SB_VERT, &info, TRUE);
}

void TerminalView::scrollTo(int top) {
    // 0 is the oldest row kept, and the scroll-back's size is the live screen; wheel and scroll
    // bar requests rely on this limit.
    top_ = std::clamp(top, 0, screen_.ScrollBackSize());
    updateScrollBar(false);
    ::InvalidateRect(window_, nullptr, FALSE);
}
