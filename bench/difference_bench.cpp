// The difference update on a 9600-baud line, against the simulated device
// paced as that line with the realistic erase time per sector. The module
// holds the last release of a program in both copies and its file lies
// beside the next release, which differs as a next release does: two builds
// of real code for the module's core (picolibc's objects linked at fixed
// addresses, release_builds.cmake), the next one with an object added early
// in the link, so that every address after it moves, and one object built
// differently.
//
// (a) `flash --fast` over the normal update's line time (both copies,
//     2 × size ÷ 960 B/s): target at most 0.05.
// (b) The same, part by part: the difference's bytes on the line (its frames
//     with their headers, checks and ENDs) ÷ 960 B/s, and the module's fixed
//     work, each step of the update timed as it went (synchronising, the
//     programs loaded, digests, erases, the copy), with the hashing and
//     rebuilding the simulator does at once allowed for at the module's
//     speed.
// (c) The same update with no base beside it, over the compressed fast
//     update through the writer: target at most 1.05.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "flash_writer_protocol.h"
#include "update/compressed_runs.h"
#include "update/fast_update.h"
#include "loader/flash_writer_program.h"
#include "loader/progress.h"
#include "loader/sector_hash_program.h"
#include "sim/device.h"
#include "temp_file.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kFirst = 0x001000;
constexpr uint32_t kSecond = 0x101000;
// The module's hashing and rebuilding, which the simulator does at once: MD5
// at the ROM's speed (the verification benchmark allows a tenth of it, the
// compressed one too: printed as well), rebuilding as fast as unpacking.
constexpr double kHashSecondsPerKiB = 0.0004;
constexpr double kSlowHashSecondsPerKiB = 0.004;
constexpr double kRebuildSecondsPerKiB = 0.001;

// When each step of the update began, in the order the update named them,
// and when the stream's last frame was answered.
class PhaseClock : public LoaderProgress {
public:
    void setMaximum(int) override {}
    void setPosition(int) override {}
    void step() override { last_step = Clock::now(); }
    void pump() override {}
    void phase(LoaderPhase phase) override { phases.push_back({phase, Clock::now()}); }

    std::optional<Clock::time_point> at(LoaderPhase phase, int nth = 0) const {
        for (const auto& [seen, when] : phases)
            if (seen == phase && nth-- == 0) return when;
        return std::nullopt;
    }
    std::vector<std::pair<LoaderPhase, Clock::time_point>> phases;
    std::optional<Clock::time_point> last_step;
};

class TimedFrontEnd : public QuietFrontEnd {
public:
    LoaderProgress* progress() override { return &clock; }
    PhaseClock clock;
};

struct Run {
    bool ok = false;
    double seconds = 0;
    std::string message;
    Clock::time_point start, end;
    PhaseClock clock;
};

Run fastUpdate(const Bytes& image, const Bytes& held, bool base_beside, FastUpdateRoute route) {
    sim::Options options;
    options.line_rate = 9600;
    sim::Device device(options);
    device.writeFlash(kFirst, held);
    device.writeFlash(kSecond, held);
    device.start();
    TempFile file(image, "next.bin");
    if (base_beside) {
        std::ofstream out(std::filesystem::path(file.path()).parent_path() / "last.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(held.data()), static_cast<std::streamsize>(held.size()));
    }
    TimedFrontEnd front_end;
    fast_update_set_route(route);
    Run run;
    run.start = Clock::now();
    run.seconds = secondsQuietly([&] {
        run.ok = run_fast_update(device.slavePath(), file.path(), front_end) == RawUpdateResult::Success;
    });
    run.end = Clock::now();
    fast_update_set_route(FastUpdateRoute::Cheaper);
    run.message = front_end.last;
    run.clock = front_end.clock;
    const Bytes flash = device.flash();
    run.ok = run.ok && std::equal(image.begin(), image.end(), flash.begin() + kFirst) &&
             std::equal(image.begin(), image.end(), flash.begin() + kSecond);
    return run;
}

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The difference's bytes on the line: each frame between ENDs, its header,
// data and check escaped where they must be (the header's sequence and
// length bytes taken as needing none).
size_t onLine(const CompressedRuns& difference) {
    size_t bytes = 0;
    for (const WriterFrame& frame : difference.frames) {
        const auto data = difference.stream.begin() + frame.offset;
        bytes += 2 + WRITER_FRAME_HEADER + frame.length + WRITER_FRAME_CHECK +
                 static_cast<size_t>(std::count_if(data, data + frame.length, [](uint8_t b) { return b == 0xC0 || b == 0xDB; }));
    }
    return bytes;
}

const char* phaseText(LoaderPhase phase) {
    switch (phase) {
    case LoaderPhase::Connecting: return "synchronising with the loader";
    case LoaderPhase::Comparing: return "the sector hasher loaded, both copies' digests, the writer loaded, the base checked";
    case LoaderPhase::Writing: return "the stream";
    case LoaderPhase::Copying: return "the copier loaded: first copy checked, sectors erased and copied, digests; WRUN";
    default: return "other";
    }
}

// Each step of the update with a base as it went, and the stream's time
// beyond the difference's line time (the erases of the first copy that the
// line did not hide, the last answer).
bool printParts(const Run& run, const CompressedRuns& difference, double allowed) {
    const PhaseClock& c = run.clock;
    const auto writing = c.at(LoaderPhase::Writing);
    if (!writing || !c.last_step) {
        std::printf("    the update sent no difference\n");
        return false;
    }
    const size_t bytes = onLine(difference);
    const double line = static_cast<double>(bytes) / 960.0;
    std::printf("(b) %.1f s = the difference on the line %.1f s (%zu bytes: %zu packed in %zu frames, headers, checks, "
                "escapes) + the module's fixed work %.1f s:\n",
                run.seconds + allowed, line, bytes, difference.stream.size(), difference.frames.size(),
                run.seconds + allowed - line);
    // The steps as the update named them, the stream's last answer among them.
    std::vector<std::pair<const char*, Clock::time_point>> steps = {{"opening the port, synchronising", run.start}};
    for (const auto& [phase, when] : c.phases) steps.push_back({phaseText(phase), when});
    steps.push_back({"the stream's last frame answered; the loader again", *c.last_step});
    std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    steps.push_back({"", run.end});
    for (size_t i = 0; i + 1 < steps.size(); ++i)
        std::printf("    %-100s %6.1f s\n", steps[i].first, seconds(steps[i].second, steps[i + 1].second));
    std::printf("    %-100s %6.1f s\n", "of the stream, beyond the difference's line time (first copy's erases, answers)",
                seconds(*writing, *c.last_step) - line);
    // What the programs and the digests are on the line, of the steps above.
    const size_t sectors = difference.sectors.size();
    std::printf("    %-100s %6.1f s\n", "of them on the line: the sector hasher's upload",
                kSectorHashProgramSize / 960.0);
    std::printf("    %-100s %6.1f s\n", "of them on the line: both copies' sector and whole digests",
                static_cast<double>(2 * (sectors + 1) * 16) / 960.0);
    std::printf("    %-100s %6.1f s\n", "of them on the line: the flash writer's upload with its list of sectors",
                static_cast<double>(kFlashWriterProgramSize + 4 * sectors) / 960.0);
    std::printf("    %-100s %6.1f s\n", "of them: the erases of both copies, each sector's at 40 ms",
                static_cast<double>(2 * sectors) * 0.040);
    std::printf("    %-100s %6.1f s\n", "the module's hashing and rebuilding, done at once by the simulator", allowed);
    return true;
}

}  // namespace

int main() {
    const BenchDataHome data_home;
    const Bytes last = readBytes(RELEASE_BUILDS "/last.bin"), next = readBytes(RELEASE_BUILDS "/next.bin");
    if (last.empty() || next.empty()) {
        std::printf("the releases are not in " RELEASE_BUILDS "\n");
        return 1;
    }
    const double size = static_cast<double>(next.size()), kib = size / 1024;
    const CompressedRuns difference = compress_difference(next, last, kFirst);
    const double normal_seconds = 2 * size / 960.0;
    std::printf("releases: %zu and %zu bytes of picolibc's code and data; difference %zu bytes packed in %zu frames\n",
                last.size(), next.size(), difference.stream.size(), difference.frames.size());
    std::fflush(stdout);

    // The hasher's sector and whole digests of both copies, the writer's of
    // the base, the copier's of the first copy before copying and of both after.
    const double allowed = 8 * kib * kHashSecondsPerKiB + kib * kRebuildSecondsPerKiB;
    const Run with_base = fastUpdate(next, last, true, FastUpdateRoute::Cheaper);
    const double slow = allowed + 8 * kib * (kSlowHashSecondsPerKiB - kHashSecondsPerKiB);
    std::printf("(a) flash --fast with the base beside it: %.1f s + %.1f s allowed for the module, over the normal "
                "update's line time %.0f s: %.4f (target <= 0.05)%s\n",
                with_base.seconds, allowed, normal_seconds, (with_base.seconds + allowed) / normal_seconds,
                with_base.ok ? "" : " FAILED");
    std::printf("    hashing at a tenth of the ROM's speed: %.1f s allowed, %.4f\n", slow,
                (with_base.seconds + slow) / normal_seconds);
    const bool parts = printParts(with_base, difference, allowed);
    std::printf("    %s\n", with_base.message.c_str());
    std::fflush(stdout);
    const Run without = fastUpdate(next, last, false, FastUpdateRoute::Cheaper);
    const Run compressed = fastUpdate(next, last, false, FastUpdateRoute::Writer);
    std::printf("(c) without a base %.1f s, over the compressed fast update %.1f s: %.3f (target <= 1.05)%s\n",
                without.seconds, compressed.seconds, without.seconds / compressed.seconds,
                without.ok && compressed.ok ? "" : " FAILED");
    return with_base.ok && parts && without.ok && compressed.ok ? 0 : 1;
}
