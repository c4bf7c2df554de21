// The simulated device: any bytes from the tool through its controller, in
// whatever mode they put it (firmware, ROM loader, package loader, a program
// started from RAM). The controller is fed directly, as the device's
// serving thread feeds it, without the pseudo-terminal and its pacing.
//
// A program that the bytes load and start runs under a small step limit, so
// one that loops costs little; it must end hung or with a logged fault. A
// program that reads the line gets the limit afresh at each byte it waits
// for, so it is fed at most kProgramBytes: what one input can cost stays
// bounded (some five million steps), whatever its length.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "sim/controller.h"

namespace {

constexpr int kProgramSteps = 20000;
constexpr int kProgramBytes = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sim::Options options;
    options.program_steps = kProgramSteps;
    options.settings_json = R"({"ssid":"Pelorus","channel":6})";
    sim::Journal journal;
    sim::Outbox outbox;
    sim::Controller controller(options, journal, outbox);
    int program_bytes = 0;
    for (size_t i = 0; i < size; ++i) {
        if (controller.mode() == sim::Mode::Program && ++program_bytes > kProgramBytes) break;
        controller.feed(data[i]);
    }

    size_t package_frames = 0;
    for (const sim::Event& event : journal.events) {
        FUZZ_CHECK(!(event.kind == sim::Event::Fault && event.text.empty()));
        if (event.kind == sim::Event::PackageFrame) ++package_frames;
    }
    FUZZ_CHECK(package_frames == journal.packages.size());
    // A module that stopped in a program says why.
    if (controller.mode() == sim::Mode::Hung) {
        bool explained = false;
        for (const sim::Event& event : journal.events)
            if (event.kind == sim::Event::ModeChange && event.mode == sim::Mode::Hung && !event.text.empty())
                explained = true;
        FUZZ_CHECK(explained);
    }
    for (const sim::Outgoing& piece : outbox) FUZZ_CHECK(piece.delay.count() >= 0);
    return 0;
}
