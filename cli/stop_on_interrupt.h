// Ctrl-C during a one-device update: the update's stop request is made and
// the update stops at its next safe point (loader/stop_request.h), so the
// module is never cut off mid-write; a second Ctrl-C only says it is
// stopping. SIGTERM and SIGHUP ask the same. Made before any other thread
// starts (the watch blocks the signals in every thread), for the update's
// run; a device process of a batch has its parent's "stop" line instead.
#pragma once

#include <atomic>
#include <memory>

#include "cli/interrupts.h"
#include "loader/stop_request.h"

inline constexpr const char* kStopAskedText =
    "Ctrl-C: прошивка остановится, как только модуль допишет текущий блок; не отключайте устройство.";
inline constexpr const char* kStoppingText =
    "Прошивка уже останавливается: модуль дописывает текущий блок. Не отключайте устройство.";

class StopOnInterrupt {
public:
    explicit StopOnInterrupt(StopRequest& request);

private:
    StopRequest& request_;
    std::atomic<bool> asked_{false};
    std::unique_ptr<InterruptWatch> watch_;
};
