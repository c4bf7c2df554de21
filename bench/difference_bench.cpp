// The difference update on a 9600-baud line, against the simulated device
// paced as that line with the realistic erase time per sector. The module
// holds the last build of a program in both copies and its file lies beside
// the next build, which differs as a next release does (a function added
// early, so that every address after it moves, and one replaced; the
// builds of tests/support/program_builds.h, about 400 KiB of code-like
// bytes, not real code for the core).
//
// (a) `flash --fast` over the normal update's line time (both copies,
//     2 × size ÷ 960 B/s): target at most 0.05.
// (b) The same over the difference's bytes on the line (its frames with
//     their headers and checks) ÷ 960 B/s; what is left is the module's
//     fixed work (programs loaded, digests, erases, the copy), printed.
// (c) The same update with no base beside it, over the compressed fast
//     update through the writer: target at most 1.05.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bench_support.h"
#include "flash_writer_protocol.h"
#include "flow/compressed_runs.h"
#include "flow/fast_update.h"
#include "program_builds.h"
#include "sim/device.h"
#include "temp_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFirst = 0x001000;
constexpr uint32_t kSecond = 0x101000;

struct Run {
    bool ok = false;
    double seconds = 0;
    std::string message;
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
    QuietFrontEnd front_end;
    fast_update_set_route(route);
    Run run;
    run.seconds = secondsQuietly([&] {
        run.ok = run_fast_update(device.slavePath(), file.path(), front_end) == RawUpdateResult::Success;
    });
    fast_update_set_route(FastUpdateRoute::Cheaper);
    run.message = front_end.last;
    const Bytes flash = device.flash();
    run.ok = run.ok && std::equal(image.begin(), image.end(), flash.begin() + kFirst) &&
             std::equal(image.begin(), image.end(), flash.begin() + kSecond);
    return run;
}

}  // namespace

int main() {
    const BenchDataHome data_home;
    const Bytes old_build = program_build(880, 0, false), new_build = program_build(880, 3000, true);
    const double size = static_cast<double>(new_build.size());
    const CompressedRuns difference = compress_difference(new_build, old_build, kFirst);
    const double on_line = static_cast<double>(difference.stream.size()) +
                           static_cast<double>(difference.frames.size()) * (2 + WRITER_FRAME_HEADER + WRITER_FRAME_CHECK);
    const double normal_seconds = 2 * size / 960.0;

    const Run with_base = fastUpdate(new_build, old_build, true, FastUpdateRoute::Cheaper);
    std::printf("difference update of %.0f KiB: %zu bytes packed in %zu frames\n", size / 1024,
                difference.stream.size(), difference.frames.size());
    std::printf("(a) flash --fast with the base beside it: %.1f s, over the normal update's line time %.0f s: "
                "%.4f (target <= 0.05)%s\n",
                with_base.seconds, normal_seconds, with_base.seconds / normal_seconds, with_base.ok ? "" : " FAILED");
    std::printf("(b) over the difference on the line (%.0f bytes, %.1f s): %.2f; the module's fixed work: %.1f s\n",
                on_line, on_line / 960.0, with_base.seconds / (on_line / 960.0), with_base.seconds - on_line / 960.0);
    std::printf("    %s\n", with_base.message.c_str());
    const Run without = fastUpdate(new_build, old_build, false, FastUpdateRoute::Cheaper);
    const Run compressed = fastUpdate(new_build, old_build, false, FastUpdateRoute::Writer);
    std::printf("(c) without a base %.1f s, over the compressed fast update %.1f s: %.3f (target <= 1.05)%s\n",
                without.seconds, compressed.seconds, without.seconds / compressed.seconds,
                without.ok && compressed.ok ? "" : " FAILED");
    return with_base.ok && without.ok && compressed.ok ? 0 : 1;
}
