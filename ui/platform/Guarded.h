// Runs one of our event handlers so that an error it throws is shown in the
// standard error box right there and never unwinds through the toolkit's own
// frames (Qt's widget code is built without exception cleanups: unwinding
// through it leaks and can leave its state half-changed). Every handler we
// connect goes through it; TApplication::notify remains the net for any
// handler that does not.
#pragma once

#include "ui/platform/TApplication.h"

#include <exception>
#include <utility>

template <class Handler>
void Guarded(Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        TApplication::HandleException(std::current_exception());
    }
}
