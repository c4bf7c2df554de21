/*
 * Gives each message first to the registered windows' dialog key handling, then to normal
 * dispatch, until the queue reports quit or an error.
 */
#include "win/message_loop.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<HWND>& dialogWindows() {
    static std::vector<HWND> windows;
    return windows;
}

}  // namespace

void AddDialogWindow(HWND window) { dialogWindows().push_back(window); }

void DispatchOne(MSG& message) {
    for (HWND window : dialogWindows()) {
        // Entries are never removed from the list, so IsWindow skips windows destroyed since they
        // registered.
        if (::IsWindow(window) && (window == message.hwnd || ::IsChild(window, message.hwnd)) &&
            ::IsDialogMessageW(window, &message))
            return;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
}

int RunMessageLoop() {
    MSG message{};
    for (;;) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        DispatchOne(message);
    }
    return static_cast<int>(message.wParam);
}
