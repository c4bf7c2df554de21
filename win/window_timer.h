// The window's single-shot timer for the shared flows (the terminal's
// greeting): a thread timer of the user-interface thread (SetTimer with a
// timer procedure), so it fires from whichever message loop runs then.
#pragma once

#include <windows.h>

#include "window/window_timer.h"

class Win32WindowTimer : public WindowTimer {
public:
    Win32WindowTimer() = default;
    ~Win32WindowTimer() override;
    Win32WindowTimer(const Win32WindowTimer&) = delete;
    Win32WindowTimer& operator=(const Win32WindowTimer&) = delete;

    void start(std::chrono::milliseconds delay, std::function<void()> fire) override;
    void stop() override;
    bool active() const override { return id_ != 0; }

private:
    static void CALLBACK tick(HWND, UINT, UINT_PTR id, DWORD);

    UINT_PTR id_ = 0;
    std::function<void()> fire_;
};
