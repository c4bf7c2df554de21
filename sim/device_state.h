// What a Device keeps while it serves: shared by its serving code
// (device.cpp) and its snapshots for the tests (device_snapshots.cpp).
#pragma once

#include "sim/controller.h"
#include "sim/device.h"
#include "sim/journal.h"
#include "sim/line_pacer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

using Clock = std::chrono::steady_clock;

struct Incoming {
    uint8_t byte;
    Clock::time_point arrival;
};

struct Pending {
    std::vector<uint8_t> bytes;
    size_t sent = 0;
    Clock::time_point ready;
};

struct Device::State {
    explicit State(Options o) : options(std::move(o)), controller(options, journal, outbox), rx(options.line_rate),
                                tx(options.line_rate) {
        journal.verbose = options.verbose;
    }

    Options options;
    Journal journal;
    Outbox outbox;
    Controller controller;
    std::vector<uint8_t> received;
    mutable std::mutex mutex;  // guards everything above

    mutable std::mutex progress_mutex;
    mutable std::condition_variable progress;
    uint64_t generation = 0;

    int master = -1;
    int wake[2] = {-1, -1};
    std::string slave_path;
    std::thread thread;
    bool running = false;

    LinePacer rx;
    LinePacer tx;
    std::deque<Incoming> incoming;
    std::deque<Pending> outgoing;

    // The module is busy until then; what arrived meanwhile waits in `fifo`
    // (each byte due at the end of the busy time), `lost` counts the rest.
    Clock::time_point busy_until{};
    std::deque<Incoming> fifo;
    size_t lost = 0;

    // The line's faults (Faults::*_after_bytes) once they have struck.
    bool silenced = false;
    bool answered_late = false;
    std::atomic<bool> hang_up_requested{false};
    std::atomic<bool> hung_up{false};
};

}  // namespace sim
