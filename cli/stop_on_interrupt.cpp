#include "cli/stop_on_interrupt.h"

#include <cstdio>

StopOnInterrupt::StopOnInterrupt(StopRequest& request) : request_(request) {
    watch_ = std::make_unique<InterruptWatch>([this](const Interruption&) {
        // A line of its own: a progress bar may stand on the current one.
        std::fprintf(stderr, "\n%s\n", asked_.exchange(true) ? kStoppingText : kStopAskedText);
        std::fflush(stderr);
        request_.request();
    });
}
