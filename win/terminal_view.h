// The terminal view VaTerminal1 of the diagnostic terminal, a control of
// its own painted over the toolkit-free screen model TerminalScreen: 80
// columns by 20 rows with 1000 rows of scroll-back (the scroll bar reaches
// them), white fixed-pitch text on black, a block cursor blinking every
// 200 ms, no local echo.
//
// Attached to the serial component (SetComm) it takes every piece the
// component receives (Received): first, raw, into the capture file when the
// capture is on, then, decoded in the system's ANSI code page, onto the
// screen. Typed keys go to the component as both windows send them
// (terminal/terminal_keys.h), text in the ANSI code page.
//
// The capture (RawCapture): SetCaptureFile names the file, SetCapture(true)
// opens it; the first opening in the life of the view empties the file, a
// later one appends. A file that cannot be opened or written leaves the
// capture off and is told once through the CaptureFailed handler.
//
// WM_GETTEXT answers the visible rows, one line each, as a screen reader or
// a test would read them. User-interface thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "terminal/raw_capture.h"
#include "terminal/terminal_screen.h"

class ComPort;

class TerminalView {
public:
    static constexpr UINT kBlinkTimeMs = 200;

    // Makes the control as a child of `parent`; it is destroyed with it.
    static TerminalView* Create(HWND parent, int id);
    HWND Handle() const { return window_; }

    void Clear();
    void SetCaptureFile(const std::string& path) { capture_file_ = path; }
    const std::string& CaptureFile() const { return capture_file_; }
    bool Capture() const { return capture_.Active(); }
    void SetCapture(bool on);

    ComPort* Comm() const { return comm_; }
    void SetComm(ComPort* comm) { comm_ = comm; }

    // The font for the monitor's new dpi.
    void DpiChanged(int dpi);

    // A piece the component received while attached.
    void Received(const std::string& bytes);
    const TerminalScreen& Screen() const { return screen_; }

    // Told with the system's reason when the capture could not go on.
    std::function<void(const std::string&)> CaptureFailed;

private:
    explicit TerminalView(HWND window);
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

    void paint();
    // The cursor's cell in the window, when its row is in view.
    std::optional<RECT> cursorCell() const;
    void typed(wchar_t character);
    void screenChanged();
    void updateScrollBar(bool to_bottom);
    void scrollTo(int top);
    std::wstring visibleText() const;
    std::u32string shownRow(int index) const;  // of scroll-back + screen
    void makeFont(int dpi);

    HWND window_;
    HFONT font_ = nullptr;
    SIZE cell_{8, 16};
    TerminalScreen screen_;
    RawCapture capture_;
    std::string capture_file_;
    ComPort* comm_ = nullptr;
    std::string lead_byte_;  // a double-byte character's first half
    int top_ = 0;            // first shown row, counted from the oldest scroll-back row
    bool cursor_shown_ = true;
};
