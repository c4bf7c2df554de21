// A single-shot timer of the window's event loop, for flows that act in
// steps while the window stays alive (the terminal's greeting). Qt: a
// QTimer; Win32: SetTimer on the window. The callback runs on the
// user-interface thread; start() while waiting replaces the pending one.
#pragma once

#include <chrono>
#include <functional>

class WindowTimer {
public:
    virtual ~WindowTimer() = default;
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    // The pending callback, if any, will not run.
    virtual void stop() = 0;
    virtual bool active() const = 0;
};
