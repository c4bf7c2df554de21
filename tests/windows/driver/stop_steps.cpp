/*
 * Starts an update through the open dialog, stops it midway and prints how the stop button looks
 * before, during and after. The order matters: the button is measured and its caption read before
 * the press, because the press may change them. From then on the boxes must be closed as they
 * come, until the flash button stays enabled.
 */
#include "stop_steps.h"

#include <commctrl.h>

#include "driver_support.h"

namespace {

bool shownAndEnabled(HWND control) { return ::IsWindowVisible(control) && ::IsWindowEnabled(control); }

}  // namespace

int flashStop(HWND main, const char* port, const char* file, const std::string& how) {
    typePort(main, port);
    HWND button = ::GetDlgItem(main, kButton1Id);
    HWND stop = ::GetDlgItem(main, kStopButtonId);
    HWND bar = ::GetDlgItem(main, kProgressId);
    say("stop_before", ::IsWindowVisible(stop) ? "shown" : "hidden");
    press(button);
    if (!fillOpenDialog(main, file)) {
        say("error", "no open dialog");
        return 1;
    }
    // Pressed once the update writes: the bar has moved past two blocks.
    if (!waitFor([&] { return shownAndEnabled(stop) && ::SendMessageW(bar, PBM_GETPOS, 0, 0) >= 2 ? stop : nullptr; },
                 60000)) {
        say("error", "no stop button while the update ran");
        return 1;
    }
    RECT flash_place{}, stop_place{};
    ::GetWindowRect(button, &flash_place);
    ::GetWindowRect(stop, &stop_place);
    say("stop_caption", utf8(textOf(stop)));
    // With the flash button's right edge at 100 and both tops at 40, a left edge of 108 gives yes
    // and 100 gives no.
    say("stop_beside", stop_place.left > flash_place.right && stop_place.top == flash_place.top ? "yes" : "no");
    if (how == "esc")
        key(::GetFocus() ? ::GetFocus() : ::GetDlgItem(main, kComPortsId), VK_ESCAPE);
    else
        press(stop);
    // Shown but disabled is taken as the sign that the press was accepted; without it in 5 seconds
    // the line is not printed.
    if (waitFor([&] { return ::IsWindowVisible(stop) && !::IsWindowEnabled(stop) ? stop : nullptr; }, 5000))
        say("stop_caption_pressed", utf8(textOf(stop)));
    // To the command's end, each box read and closed.
    ULONGLONG quiet_since = 0;
    for (const ULONGLONG end = ::GetTickCount64() + 60000; ::GetTickCount64() < end; ::Sleep(10)) {
        if (takeMessage(main)) {
            quiet_since = 0;
            continue;
        }
        if (!::IsWindowEnabled(button)) continue;
        // Zero means no quiet spell has begun; a box taken above starts the count afresh.
        if (quiet_since == 0) quiet_since = ::GetTickCount64();
        if (::GetTickCount64() - quiet_since > 600) break;
    }
    say("stop_after", ::IsWindowVisible(stop) ? "shown" : "hidden");
    say("final_progress", std::to_string(::SendMessageW(bar, PBM_GETPOS, 0, 0)));
    return 0;
}
