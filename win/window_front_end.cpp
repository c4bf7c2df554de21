/*
 * Carries a command worker's progress and messages to the window's controls. The stage logic
 * drives the bar through WindowProgress and hands its text to the lambda given in the constructor;
 * both go out as posted tasks. Messages use the waiting call instead.
 */
#include "win/window_front_end.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "link/wide_text.h"
#include "win/command_runner.h"
#include "win/show_message.h"
#include "win/stage_line.h"

void WindowProgress::showMaximum(int maximum) {
    HWND bar = bar_;
    // The task takes the handle and value by copy, so it needs nothing of this object when it runs
    // later.
    CommandRunner::PostToUiThread([bar, maximum] { ::SendMessageW(bar, PBM_SETRANGE32, 0, maximum); });
}

void WindowProgress::showPosition(int position) {
    HWND bar = bar_;
    CommandRunner::PostToUiThread([bar, position] { ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(position), 0); });
}

void WindowProgress::step() {
    HWND bar = bar_;
    CommandRunner::PostToUiThread([bar] {
        // The position is read inside the task, after earlier posted changes have landed. With a
        // maximum of 10, position 9 becomes 10, and a further step stays at 10.
        const int maximum = static_cast<int>(::SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
        const int position = static_cast<int>(::SendMessageW(bar, PBM_GETPOS, 0, 0));
        ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(std::min(position + 1, maximum)), 0);
    });
}

WindowFrontEnd::WindowFrontEnd(HWND bar, HWND stage, UpdateKind kind, uint32_t image_bytes)
    : progress_(bar),
      stage_(kind, image_bytes, &progress_,
             [stage](const std::string& text) {
                 CommandRunner::PostToUiThread([stage, text] { ShowStageLine(stage, text); });
             }),
      label_(stage) {}

WindowFrontEnd::~WindowFrontEnd() {
    // The line describes a running update only, then the next one's way;
    // posted after the changes still pending.
    HWND label = label_;
    CommandRunner::PostToUiThread([label] { ShowStageLine(label); });
}

void WindowFrontEnd::showMessage(const std::string& text) {
    // Capturing by reference relies on this call returning only after the box has closed.
    CommandRunner::RunOnUiThread([&text] { ShowMessage(text); });
}

void WindowFrontEnd::showFailure(const std::string& text) {
    CommandRunner::RunOnUiThread([&text] { ShowFailure(text); });
}
