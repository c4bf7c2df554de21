// What telling the module's firmware costs: two copies of 1 MiB at 9600 baud
// against the goal of 15 s.
//
// Two cases on the simulated device, its line paced as a 9600-baud 8N1 line
// (960 bytes/s each way): both copies hold an image the tool kept (named by
// the sector digests alone), and each copy holds a different firmware known
// to none (the flash verifier is loaded after a restart of the loader for
// the MD5 of both used lengths: the most the command does). The simulator
// hashes at once; the module's own reading and hashing is added at the rate
// of its ROM's MD5 (0.4 ms per KiB, the rate the tool's reply time-outs
// allow ten times for) and, to show the margin, at that tenth as well.
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "kept/image_store.h"
#include "sim/device.h"
#include "update/module_identity.h"

namespace {

constexpr double kGoalSeconds = 15.0;
constexpr double kRomHashSecondsPerKiB = 0.0004;
constexpr double kAllowedHashSecondsPerKiB = 0.004;
constexpr uint32_t kCopy = 0x100000;

struct Measured {
    double seconds = 0;
    double hashed_kib = 0;
    std::string answer;
    bool answered = false;
};

Measured identify(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second) {
    sim::Options options;
    options.line_rate = 9600;
    sim::Device device(options);
    device.start();
    Measured m;
    if (!device.writeFlash(0x001000, first) || !device.writeFlash(0x101000, second)) return m;
    QuietFrontEnd front_end;
    ModuleIdentity identity;
    m.seconds = secondsQuietly([&] {
        m.answered = run_identify(device.slavePath(), {}, front_end, identity) == IdentifyResult::Answered;
    });
    m.answer = m.answered ? identity_text(identity) : front_end.last;
    // The hasher reads each byte of both copies twice (its sector, the whole);
    // the verifier once more for each copy it was asked about.
    m.hashed_kib = 4.0 * kCopy / 1024;
    for (const CopyIdentity& c : identity.copies)
        if (c.holds != CopyHolds::Erased && !c.whole) m.hashed_kib += c.used / 1024.0;
    return m;
}

void report(const char* name, const Measured& m) {
    const double rom = m.hashed_kib * kRomHashSecondsPerKiB;
    const double allowed = m.hashed_kib * kAllowedHashSecondsPerKiB;
    std::printf("%s:\n%s\n", name, m.answer.c_str());
    std::printf("measured: %.2f s + module's hashing %.2f s (at the allowed tenth of its rate: %.2f s)\n", m.seconds,
                rom, allowed);
    std::printf("ratio to %.0f s: %.3f (with the allowed tenth: %.3f)\n\n", kGoalSeconds, (m.seconds + rom) / kGoalSeconds,
                (m.seconds + allowed) / kGoalSeconds);
}

}  // namespace

int main() {
    BenchDataHome data_home;
    const std::vector<uint8_t> kept = benchImage(kCopy, 1);
    {
        BenchImageFile file(kept);
        if (!file.ok()) return 1;
        LogSilenced quiet;
        image_store_keep(kept, file.path());
    }
    const Measured known = identify(kept, kept);
    const Measured unknown = identify(benchImage(kCopy, 2), benchImage(kCopy, 3));
    report("both copies a kept image", known);
    report("two firmwares known to none", unknown);
    return known.answered && unknown.answered ? 0 : 1;
}
