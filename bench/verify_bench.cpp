// What checking both copies on the module costs, against reading them back.
//
// Puts a 1 MiB image (or the size given) at 0x001000 and 0x101000 of the
// simulated device's flash, paced as a 9600-baud 8N1 line (960 bytes/s each
// way), runs the verification of a written module (session, flash verifier
// in RAM, its 34-byte reply, "WRUN") and prints the measured time over the
// time a read-back of both copies would need on the line. The simulator
// hashes at once; the module's own reading and hashing is added at the rate
// the tool's reply time-out allows for (4 ms per KiB, a tenth of what the
// ROM's routines manage), so the ratio errs high.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "loader/flash_verify.h"
#include "loader/raw_update.h"
#include "sim/device.h"

namespace {

constexpr double kBytesPerSecond = 960.0;

}  // namespace

int main(int argc, char** argv) {
    const size_t size = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 0x100000;
    const std::vector<uint8_t> image = benchImage(size);
    BenchImageFile file(image);
    if (!file.ok()) return 1;

    sim::Options options;
    options.line_rate = 9600;
    sim::Device device(options);
    device.start();
    if (!device.writeFlash(0x001000, image) || !device.writeFlash(0x101000, image)) return 1;

    QuietFrontEnd front_end;
    RawVerifyResult result;
    const double measured = secondsQuietly([&] { result = run_raw_verify(device.slavePath(), file.path(), front_end); });

    const double hashing = (flash_verify_reply_timeout_ms(2 * uint64_t{size}) - 2000) / 1000.0;
    const double read_back = 2.0 * static_cast<double>(size) / kBytesPerSecond;
    std::printf("image: %zu bytes, both copies verified (%s)\n", size, front_end.last.c_str());
    std::printf("measured: %.3f s, module's hashing allowed for: %.3f s\n", measured, hashing);
    std::printf("read-back of both copies on the line: %.1f s\n", read_back);
    std::printf("ratio: %.4f\n", (measured + hashing) / read_back);
    return result == RawVerifyResult::Verified ? 0 : 1;
}
