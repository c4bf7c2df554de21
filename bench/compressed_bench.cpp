// The compressed fast update on a 9600-baud line, against the simulated
// device paced as that line with the realistic erase time per sector.
//
// The image looks like a firmware and is made from real code for the
// module's core: a 16-byte header, the code of picolibc for the core linked
// whole, a zero-filled gap, read-only data, data, and the rest to 400 KiB
// erased (0xFF). The module holds another version: the same library's other
// build, laid out alike.
//
// (a) `flash --fast` over the normal update (both copies over the line,
//     pelorus-wifi against pelorus-sim in processes of their own, run
//     meanwhile): target at most 0.35.
// (b) The writer's stream, from its first frame to the last answer, over
//     its bytes on the line (frames with their headers, checks, escapes and
//     ENDs) at 960 bytes a second: target at most 1.05.
// (c) A random 64 KiB image: the fast update as it chooses, over the fast
//     update through the loader's upload (what it was before the writer):
//     target at most 1.02.
// Each with the compression ratio (stream bytes over image bytes). The
// module's own hashing (4 ms a KiB) and inflating (1 ms a KiB) are added to
// the fast updates' times, as the simulator does them at once.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "flash_writer_protocol.h"
#include "update/compressed_runs.h"
#include "update/fast_update.h"
#include "loader/progress.h"
#include "sim/device.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr size_t kImageSize = 400 * 1024;
constexpr uint32_t kFirst = 0x001000;
constexpr uint32_t kSecond = 0x101000;
constexpr double kHashSecondsPerKiB = 0.004;
constexpr double kInflateSecondsPerKiB = 0.001;

// `version`: "new" or "old", the parts the build took out of picolibc.
Bytes firmwareImage(const std::string& version) {
    const std::string dir = FIRMWARE_PARTS "/" + version;
    const Bytes text = readBytes(dir + ".text"), rodata = readBytes(dir + ".rodata"), data = readBytes(dir + ".data");
    Bytes image = {0xE9, 3, 2, 0x20, 0x10, 0x10, 0x20, 0x40, 0x10, 0x10, 0x20, 0x40,
                   static_cast<uint8_t>(text.size()), static_cast<uint8_t>(text.size() >> 8),
                   static_cast<uint8_t>(text.size() >> 16), 0};
    image.insert(image.end(), text.begin(), text.end());
    image.insert(image.end(), 12 * 1024, 0x00);
    image.insert(image.end(), rodata.begin(), rodata.begin() + std::min<size_t>(rodata.size(), 110 * 1024));
    image.insert(image.end(), data.begin(), data.end());
    image.resize(kImageSize, 0xFF);
    return image;
}

Bytes randomBytes(size_t size) {
    Bytes bytes(size);
    uint32_t x = 12345;
    for (uint8_t& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

Bytes flashHolding(const Bytes& image) {
    Bytes flash(4 * 1024 * 1024, 0xFF);
    std::copy(image.begin(), image.end(), flash.begin() + kFirst);
    std::copy(image.begin(), image.end(), flash.begin() + kSecond);
    return flash;
}

// The writer's stream for `image` over a flash where every sector differs,
// and its bytes on the line.
struct Stream {
    size_t packed = 0;
    size_t on_line = 0;
};

Stream streamOf(const Bytes& image) {
    FastUpdatePlan plan;
    const auto size = static_cast<uint32_t>(image.size());
    plan.writes.push_back({0, (size + 4095) / 4096, size});
    const CompressedRuns runs = compress_runs(image, plan, kFirst);
    Stream stream{runs.stream.size(), 0};
    for (const WriterFrame& frame : runs.frames) {
        Bytes body(4, 0);
        body.insert(body.end(), runs.stream.begin() + frame.offset, runs.stream.begin() + frame.offset + frame.length);
        const uLong check = crc32(0L, body.data(), static_cast<uInt>(body.size()));
        for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(check >> (8 * i)));
        // The header's sequence and length bytes are taken as not needing escapes.
        stream.on_line += 2 + body.size() + static_cast<size_t>(std::count_if(body.begin() + 4, body.end(), [](uint8_t b) {
                              return b == 0xC0 || b == 0xDB;
                          }));
    }
    return stream;
}

// Notes when the writer's frames start and when the last was answered.
class StreamTimes : public LoaderProgress {
public:
    void setMaximum(int) override {}
    void setPosition(int) override {}
    void step() override { last = Clock::now(); }
    void pump() override {}
    void phase(LoaderPhase phase) override {
        if (phase == LoaderPhase::Writing) first = Clock::now();
    }
    std::optional<Clock::time_point> first, last;
};

class TimingFrontEnd : public QuietFrontEnd {
public:
    LoaderProgress* progress() override { return &times; }
    StreamTimes times;
};

struct Run {
    bool ok = false;
    double seconds = 0;
    double stream_seconds = 0;
};

Run fastUpdate(const Bytes& image, const Bytes& held, FastUpdateRoute route) {
    sim::Options options;
    options.line_rate = 9600;
    sim::Device device(options);
    device.writeFlash(0, flashHolding(held));
    device.start();
    BenchImageFile file(image);
    TimingFrontEnd front_end;
    fast_update_set_route(route);
    Run run;
    run.seconds = secondsQuietly([&] {
        run.ok = run_fast_update(device.slavePath(), file.path(), front_end) == RawUpdateResult::Success;
    });
    fast_update_set_route(FastUpdateRoute::Cheaper);
    const Bytes flash = device.flash();
    run.ok = run.ok && std::equal(image.begin(), image.end(), flash.begin() + kFirst) &&
             std::equal(image.begin(), image.end(), flash.begin() + kSecond);
    if (front_end.times.first && front_end.times.last)
        run.stream_seconds = std::chrono::duration<double>(*front_end.times.last - *front_end.times.first).count();
    return run;
}

// The normal update of `image` through pelorus-wifi against a pelorus-sim
// holding `held`, both in processes of their own.
Run normalUpdate(const std::string& image_path, const std::string& flash_path) {
    Run run;
    int out[2];
    if (pipe(out) != 0) return run;
    const pid_t sim = spawnQuietly({PELORUS_SIM_PATH, "--line-rate", "9600", "--load-flash", flash_path}, out[1]);
    close(out[1]);
    std::string port;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') port += c;
    close(out[0]);
    const auto start = Clock::now();
    const pid_t tool = spawnQuietly({PELORUS_WIFI_PATH, "flash", "--port", port, image_path}, -1);
    int status = 0;
    if (tool > 0) waitpid(tool, &status, 0);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.ok = tool > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (sim > 0) {
        kill(sim, SIGTERM);
        waitpid(sim, nullptr, 0);
    }
    return run;
}

}  // namespace

int main() {
    const BenchDataHome data_home;
    const Bytes image = firmwareImage("new"), old = firmwareImage("old");
    if (image.size() != kImageSize || old.size() != kImageSize) return 1;
    const double kib = static_cast<double>(kImageSize) / 1024.0;
    BenchImageFile image_file(image), flash_file(flashHolding(old));

    Run normal;
    std::thread normal_thread([&] { normal = normalUpdate(image_file.path(), flash_file.path()); });

    const Stream stream = streamOf(image);
    const Run fast = fastUpdate(image, old, FastUpdateRoute::Cheaper);
    // Hashes of both copies (each byte twice), the copier's read and both copies again; the unpacking.
    const double fast_module = (4 * kib + 3 * kib) * kHashSecondsPerKiB + kib * kInflateSecondsPerKiB;

    const Bytes random = randomBytes(64 * 1024);
    const Stream random_stream = streamOf(random);
    const Run before = fastUpdate(random, Bytes(random.size(), 0x00), FastUpdateRoute::Loader);
    const Run chosen = fastUpdate(random, Bytes(random.size(), 0x00), FastUpdateRoute::Cheaper);
    normal_thread.join();

    const double line_seconds = static_cast<double>(stream.on_line) / 960.0;
    std::printf("image: %zu bytes from picolibc's code and data; the module holds another build's\n", kImageSize);
    std::printf("compression: %zu bytes to %zu, ratio %.3f\n", kImageSize, stream.packed,
                static_cast<double>(stream.packed) / kImageSize);
    std::printf("normal update: %.1f s%s\n", normal.seconds, normal.ok ? "" : " FAILED");
    std::printf("fast update: %.1f s measured + %.1f s module's hashing and unpacking%s\n", fast.seconds, fast_module,
                fast.ok ? "" : " FAILED");
    std::printf("ratio fast/normal: %.3f (target <= 0.35; compression ratio %.3f)\n",
                (fast.seconds + fast_module) / normal.seconds, static_cast<double>(stream.packed) / kImageSize);
    std::printf("stream: %.1f s for %zu bytes on the line (%.1f s at 960 bytes/s)\n", fast.stream_seconds,
                stream.on_line, line_seconds);
    std::printf("ratio stream/line: %.3f (target <= 1.05; compression ratio %.3f)\n",
                (fast.stream_seconds + kib * kInflateSecondsPerKiB) / line_seconds,
                static_cast<double>(stream.packed) / kImageSize);
    std::printf("random 64 KiB: %.1f s through the loader's upload, %.1f s as the fast update chooses%s\n",
                before.seconds, chosen.seconds, before.ok && chosen.ok ? "" : " FAILED");
    std::printf("ratio random/before: %.3f (target <= 1.02; compression ratio %.3f)\n", chosen.seconds / before.seconds,
                static_cast<double>(random_stream.packed) / random.size());
    return normal.ok && fast.ok && before.ok && chosen.ok ? 0 : 1;
}
