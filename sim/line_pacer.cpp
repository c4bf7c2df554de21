/*
 * Computes when bytes clear a line that carries one at a time, starting at the later of their
 * hand-over and the line falling free.
 */
#include "sim/line_pacer.h"

namespace sim {

// Ten bit times in nanoseconds, rounded down: 115200 gives 86805.
LinePacer::LinePacer(int line_rate)
    : byte_time_(line_rate > 0 ? std::chrono::nanoseconds(10'000'000'000LL / line_rate) : std::chrono::nanoseconds(0)) {}

LinePacer::Clock::time_point LinePacer::doneAt(Clock::time_point ready, size_t index) const {
    return start(ready) + byte_time_ * static_cast<long long>(index + 1);
}

size_t LinePacer::throughBy(Clock::time_point ready, size_t count, Clock::time_point now) const {
    const Clock::time_point from = start(ready);
    // Without this, a negative difference would convert to a huge count.
    if (now < from) return 0;
    if (byte_time_.count() == 0) return count;
    const auto through = static_cast<size_t>((now - from) / byte_time_);
    return through < count ? through : count;
}

void LinePacer::advance(Clock::time_point ready, size_t count) {
    free_ = start(ready) + byte_time_ * static_cast<long long>(count);
}

}  // namespace sim
