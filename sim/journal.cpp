/*
 * Builds events, turns them into one-line texts and appends them to the record. Adding an event
 * also prints its text to standard error when the journal is verbose or the event is a fault; the
 * record itself grows either way.
 */
#include "sim/journal.h"

#include <cstdio>

namespace sim {

const char* modeName(Mode mode) {
    switch (mode) {
    case Mode::Firmware: return "firmware";
    case Mode::RomLoader: return "ROM loader";
    case Mode::PackageLoader: return "package loader";
    case Mode::Hung: return "hung";
    case Mode::Program: return "program reading the line";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

std::string describe(const Event& event) {
    char buf[96];
    switch (event.kind) {
    case Event::ModeChange: return std::string("mode: ") + modeName(event.mode) + " (" + event.text + ")";
    case Event::DeviceCommand: return "device command " + event.text;
    case Event::LoaderRequest:
        std::snprintf(buf, sizeof buf, "loader request 0x%02X, size %u, checksum 0x%08X", event.request.command,
                      unsigned{event.request.size}, event.request.checksum);
        return buf;
    case Event::PackageFrame:
        return "package frame " + event.text + ", " + std::to_string(event.bytes.size()) + " bytes";
    case Event::TestRequest: return "test request answered";
    case Event::Fault: return "FAULT: " + event.text;
    }
    return "?";
}

// The request and the bytes start out empty; an event kind that carries them needs them filled in
// before it is added.
Event makeEvent(Event::Kind kind, Mode mode, std::string text) {
    Event event{kind, mode, std::move(text), {}, {}};
    return event;
}

void Journal::add(Event event) {
    // Printed before the move below, which leaves `event` without dependable contents.
    if (verbose || event.kind == Event::Fault) std::fprintf(stderr, "pelorus-sim: %s\n", describe(event).c_str());
    events.push_back(std::move(event));
}

}  // namespace sim
