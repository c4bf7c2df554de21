// The window's message boxes: ShowMessage for the commands' own texts, and
// Guarded, which runs a handler so that an error it throws is shown in the
// standard error box instead of unwinding through the system's window
// procedure (which has no exception cleanups). Texts are UTF-8; the box
// belongs to the active window of the thread, so it is modal to it.
#pragma once

#include <exception>
#include <string>
#include <utility>

// The caption of every box: the program's name.
inline constexpr const wchar_t* kProgramCaption = L"Pelorus Wi-Fi Firmware Update";

void ShowMessage(const std::string& text);
// A command's message that reports a failure: the same box with the error icon.
void ShowFailure(const std::string& text);
void ShowException(const std::string& text);
// The text of the error in flight (the what() of a standard error).
std::string CurrentErrorText(std::exception_ptr error);

template <class Handler>
void Guarded(Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        ShowException(CurrentErrorText(std::current_exception()));
    }
}
