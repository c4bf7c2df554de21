// The record of what the simulated device saw and did, and the queue of what
// it has to send. Both are filled by the controller, the ROM loader and the
// package loader on the device's serving thread, under the Device's lock;
// the Device hands out copies. Fault events always go to standard error as
// well, every event when the Options ask for verbose output.
#pragma once

#include "sim/records.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// A piece of output and how long after the byte that caused it it may start.
struct Outgoing {
    std::vector<uint8_t> bytes;
    std::chrono::milliseconds delay{0};
};
using Outbox = std::vector<Outgoing>;

struct Journal {
    bool verbose = false;
    std::vector<Event> events;
    std::vector<Request> requests;
    std::vector<std::vector<uint8_t>> packages;
    std::string fault_text;  // the interpreter's last fault

    void add(Event event);
};

Event makeEvent(Event::Kind kind, Mode mode, std::string text = {});

std::string describe(const Event& event);

}  // namespace sim
