// How good the time left is: each way of updating a raw image against the
// simulated device paced as a 9600-baud line with the realistic erase time,
// the stage line's first estimate over the time the update really took from
// that moment to its message (target 0.85 to 1.15), and the estimate
// furthest off among those shown while more than 10 s were left.
//
// - normal: the normal update, both copies over the line;
// - sector: the fast update, the differing sectors as they are through the
//   loader's flash upload (a random image over old flash: every sector);
// - compressed: the fast update through the flash writer (code for the
//   module's core, picolibc's, over old flash);
// - difference: the fast update of the next release of a program of real
//   code for the core over the last, which both copies hold and whose file
//   lies beside it (release_builds.cmake; the first SIZE bytes of each).
// The simulator hashes, unpacks and copies at once; the estimate counts
// them at the module's speed, which here is well under a second.
//
//   estimate_bench [SIZE]   (bytes, 65536 by default)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "update/fast_update.h"
#include "update/update_stage.h"
#include "loader/raw_update.h"
#include "sim/device.h"
#include "temp_file.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps each estimate the stage line shows, with when it was shown, and
// when the update's message came.
class TimedFrontEnd : public UpdateFrontEnd {
public:
    TimedFrontEnd(UpdateKind kind, uint32_t image_bytes)
        : stage_(kind, image_bytes, nullptr, [this](const std::string& line) { shown(line); }) {}
    void showMessage(const std::string& text) override {
        if (message.empty()) ended = Clock::now();
        message = text;
    }
    LoaderProgress* progress() override { return &stage_; }

    struct Estimate {
        Clock::time_point at;
        double seconds;
    };
    std::vector<Estimate> estimates;
    Clock::time_point ended;
    std::string message;

private:
    void shown(const std::string& line) {
        if (line.find("осталось") != std::string::npos)
            estimates.push_back({Clock::now(), seconds_left(stage_.state(), kUpdateLineRate)});
    }
    StageProgress stage_;
};

using Update = std::function<RawUpdateResult(const std::string&, const std::string&, UpdateFrontEnd&)>;

// `base`, when given, is the last release: both copies hold it and its file
// lies beside the image.
bool measure(const char* way, UpdateKind kind, const std::vector<uint8_t>& image, const Update& update,
             const std::vector<uint8_t>& base = {}) {
    TempFile file(image, "next.bin");
    sim::Options options;
    options.line_rate = kUpdateLineRate;
    options.fill_flash = 0x00;  // old contents: every sector differs
    sim::Device device(options);
    if (!base.empty()) {
        std::ofstream out(std::filesystem::path(file.path()).parent_path() / "last.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(base.data()), static_cast<std::streamsize>(base.size()));
        if (!out || !device.writeFlash(0x001000, base) || !device.writeFlash(0x101000, base)) return false;
    }
    device.start();
    TimedFrontEnd front_end(kind, static_cast<uint32_t>(image.size()));
    RawUpdateResult result = RawUpdateResult::Refused;
    secondsQuietly([&] { result = update(device.slavePath(), file.path(), front_end); });
    if (result != RawUpdateResult::Success || front_end.estimates.empty()) {
        std::printf("%s: failed (%s)\n", way, front_end.message.c_str());
        return false;
    }
    auto real = [&](const TimedFrontEnd::Estimate& e) {
        return std::chrono::duration<double>(front_end.ended - e.at).count();
    };
    const TimedFrontEnd::Estimate& first = front_end.estimates.front();
    double worst = 1.0;
    for (const TimedFrontEnd::Estimate& e : front_end.estimates) {
        const double ratio = e.seconds / real(e);
        if (real(e) > 10 && std::abs(ratio - 1) > std::abs(worst - 1)) worst = ratio;
    }
    std::printf("%s: %zu bytes, first estimate %.1f s, real %.1f s from then: first-estimate/real %.3f, "
                "furthest off %.3f\n",
                way, image.size(), first.seconds, real(first), first.seconds / real(first), worst);
    std::fflush(stdout);
    return true;
}

std::vector<uint8_t> randomImage(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = 2026;
    for (uint8_t& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

// Code for the module's core, as the build took it out of picolibc.
std::vector<uint8_t> codeImage(size_t size) {
    std::vector<uint8_t> code = readBytes(FIRMWARE_PARTS "/new.text");
    code.resize(size, 0xFF);
    return code;
}

// The first `size` bytes of a release of real code for the core
// (release_builds.cmake), the last or the next.
std::vector<uint8_t> release(const char* which, size_t size) {
    std::vector<uint8_t> bytes = readBytes(std::string(RELEASE_BUILDS "/") + which + ".bin");
    bytes.resize(size, 0xFF);
    return bytes;
}

RawUpdateResult fastThrough(FastUpdateRoute route, const std::string& port, const std::string& path,
                            UpdateFrontEnd& front_end) {
    fast_update_set_route(route);
    return run_fast_update(port, path, front_end);
}

}  // namespace

int main(int argc, char** argv) {
    const BenchDataHome data_home;
    const size_t size = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 0x10000;
    using namespace std::placeholders;
    bool ok = measure("normal", UpdateKind::Raw, benchImage(size, 1),
                      [](const std::string& port, const std::string& path, UpdateFrontEnd& front_end) {
                          return run_raw_update(port, path, front_end);
                      });
    ok = measure("sector", UpdateKind::Fast, randomImage(size), std::bind(fastThrough, FastUpdateRoute::Loader, _1, _2, _3)) && ok;
    ok = measure("compressed", UpdateKind::Fast, codeImage(size),
                 std::bind(fastThrough, FastUpdateRoute::Writer, _1, _2, _3)) && ok;
    ok = measure("difference", UpdateKind::Fast, release("next", size),
                 std::bind(fastThrough, FastUpdateRoute::Cheaper, _1, _2, _3), release("last", size)) && ok;
    return ok ? 0 : 1;
}
