// Reading a copy of the module's firmware back on a 9600-baud line, against
// the simulated device paced as that line: the whole `read` flow (the
// synchronisation, the flash reader's upload and its packed frames of the
// used sectors, the loader restarted, the sector hasher and its digests of
// those sectors), over the copy's raw line time (its bytes × 10 ÷ 9600 s).
//
// (a) The difference benchmark's release of real code (picolibc for the
//     module's core, release_builds.cmake): target at most 0.6.
// (b) 256 KiB of random bytes, which do not pack: target at most 1.05.
// Each printed with its parts: the time to the reader's start, the reader's
// upload and stream, and the check after it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "loader/progress.h"
#include "sim/device.h"
#include "temp_file.h"
#include "update/module_readback.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// When the reading began, and when the check after it did.
class PhaseClock : public LoaderProgress {
public:
    void setMaximum(int) override {}
    void setPosition(int) override {}
    void step() override {}
    void pump() override {}
    void phase(LoaderPhase phase) override {
        if (phase == LoaderPhase::Reading) reading = Clock::now();
        if (phase == LoaderPhase::Connecting && reading && !checking) checking = Clock::now();
    }
    std::optional<Clock::time_point> reading, checking;
};

class TimedFrontEnd : public QuietFrontEnd {
public:
    LoaderProgress* progress() override { return &clock; }
    PhaseClock clock;
};

bool readBack(const char* name, const Bytes& image, double target) {
    sim::Options options;
    options.line_rate = 9600;
    sim::Device device(options);
    device.writeFlash(0x001000, image);
    device.start();
    TempFile file(Bytes{}, "read.bin");
    TimedFrontEnd front_end;
    ReadbackOutcome outcome;
    const Clock::time_point start = Clock::now();
    const double seconds = secondsQuietly(
        [&] { outcome = run_module_readback(device.slavePath(), 1, file.path(), front_end); });
    const Bytes read = readBytes(file.path());
    const bool ok = outcome.result == ReadbackResult::Saved && read.size() >= image.size() &&
                    std::equal(image.begin(), image.end(), read.begin()) &&
                    std::all_of(read.begin() + static_cast<long>(image.size()), read.end(), [](uint8_t b) { return b == 0xFF; });
    const double raw = static_cast<double>(image.size()) * 10 / 9600;
    std::printf("(%s) %zu bytes read back in %.1f s over their raw line time %.1f s: %.3f (target <= %.2f)%s\n", name,
                image.size(), seconds, raw, seconds / raw, target, ok ? "" : " FAILED");
    if (front_end.clock.reading && front_end.clock.checking) {
        const auto since = [&](Clock::time_point at) { return std::chrono::duration<double>(at - start).count(); };
        const double reading = since(*front_end.clock.reading), checking = since(*front_end.clock.checking);
        std::printf("    synchronising: %.1f s; the reader's upload and stream: %.1f s; the loader again, the sector "
                    "hasher and its digests of the used sectors: %.1f s\n",
                    reading, checking - reading, seconds - checking);
    }
    std::fflush(stdout);
    return ok;
}

}  // namespace

int main() {
    const BenchDataHome data_home;
    const Bytes release = readBytes(RELEASE_BUILDS "/last.bin");
    if (release.empty()) {
        std::printf("the release is not in " RELEASE_BUILDS "\n");
        return 1;
    }
    Bytes random(256 * 1024);
    std::mt19937 generator(39);
    for (uint8_t& b : random) b = static_cast<uint8_t>(generator());
    const bool a = readBack("a", release, 0.6);
    const bool b = readBack("b", random, 1.05);
    return a && b ? 0 : 1;
}
