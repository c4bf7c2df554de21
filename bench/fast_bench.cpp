// What the fast update gains over the normal one on a 9600-baud line.
//
// (a) A 64 KiB image (or the size given) that differs from the flash in every
// sector, written by the normal update (both copies over the line) and by
// the fast update (the first copy over the line through the loader's flash
// upload, as before the flash writer; compressed_bench has the compressed
// way; the second copy made by the module), each into its own simulated
// device paced as a 9600-baud 8N1 line
// with the realistic erase time per sector: prints the fast update's time
// over the normal one's (target at most 0.55).
// (b) The same image once more into the device the fast update wrote: prints
// the time of that re-flash (target at most 10 s).
// The simulator hashes at once; the module's own reading and hashing is
// added to the fast update's times at 4 ms per KiB, a tenth of the speed of
// the ROM's routines, so the figures err high.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "update/fast_update.h"
#include "loader/raw_update.h"
#include "sim/device.h"

namespace {

constexpr double kHashSecondsPerKiB = 0.004;

struct Run {
    RawUpdateResult result = RawUpdateResult::Refused;
    double seconds = 0;
    std::string message;
};

template <class Update>
Run measure(sim::Device& device, const std::string& path, Update update) {
    QuietFrontEnd front_end;
    Run run;
    run.seconds = secondsQuietly([&] { run.result = update(device.slavePath(), path, front_end); });
    run.message = front_end.last;
    return run;
}

sim::Options oldFlash() {
    sim::Options options;
    options.line_rate = 9600;
    options.fill_flash = 0x00;  // every sector of the image differs from it
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const BenchDataHome data_home;
    fast_update_set_route(FastUpdateRoute::Loader);
    const size_t size = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 0x10000;
    BenchImageFile file(benchImage(size, 1));
    if (!file.ok()) return 1;
    const double kib = static_cast<double>(size) / 1024.0;

    sim::Device normal_device(oldFlash());
    normal_device.start();
    const Run normal = measure(normal_device, file.path(), [](const std::string& port, const std::string& path,
                                                              UpdateFrontEnd& front_end) {
        return run_raw_update(port, path, front_end);
    });

    sim::Device fast_device(oldFlash());
    fast_device.start();
    const Run fast = measure(fast_device, file.path(), run_fast_update);
    // The sector hasher reads both copies and hashes each byte twice (its
    // sector, its copy); the copier reads the copied sectors and both copies.
    const double fast_hashing = (4 * kib + 3 * kib) * kHashSecondsPerKiB;
    const Run again = measure(fast_device, file.path(), run_fast_update);
    const double again_hashing = 4 * kib * kHashSecondsPerKiB;

    std::printf("image: %zu bytes, every sector differs from the flash\n", size);
    std::printf("normal update: %.1f s (%s)\n", normal.seconds, normal.message.c_str());
    std::printf("fast update: %.1f s measured + %.2f s module's hashing allowed for (%s)\n", fast.seconds,
                fast_hashing, fast.message.c_str());
    std::printf("ratio: %.3f\n", (fast.seconds + fast_hashing) / normal.seconds);
    std::printf("re-flash of the same image: %.2f s measured + %.2f s hashing allowed for (%s)\n", again.seconds,
                again_hashing, again.message.c_str());
    std::printf("re-flash: %.2f s\n", again.seconds + again_hashing);
    const bool all_done = normal.result == RawUpdateResult::Success && fast.result == RawUpdateResult::Success &&
                          again.result == RawUpdateResult::Success;
    return all_done ? 0 : 1;
}
