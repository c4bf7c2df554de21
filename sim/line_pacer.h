// The timing of one direction of a serial line at a given rate (10 bit times
// per byte: start, 8 data, stop): when each byte handed to the line is
// through, and how many of them are through by a given time. At rate 0 the
// line takes no time. Used by the Device's serving loop for both directions.
#pragma once

#include <chrono>
#include <cstddef>

namespace sim {

class LinePacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit LinePacer(int line_rate);

    std::chrono::nanoseconds byteTime() const { return byte_time_; }

    // Of bytes handed over at `ready` (each following the previous one), the
    // time at which byte `index` has gone through.
    Clock::time_point doneAt(Clock::time_point ready, size_t index) const;
    // How many of `count` bytes handed over at `ready` have gone through by `now`.
    size_t throughBy(Clock::time_point ready, size_t count, Clock::time_point now) const;
    // `count` bytes handed over at `ready` have been passed on.
    void advance(Clock::time_point ready, size_t count);

private:
    Clock::time_point start(Clock::time_point ready) const { return ready > free_ ? ready : free_; }

    std::chrono::nanoseconds byte_time_;
    Clock::time_point free_{};  // the line is busy until then
};

}  // namespace sim
