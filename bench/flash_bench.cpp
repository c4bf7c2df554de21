// How close a raw update comes to the time its bytes need on the line.
//
// Flashes an image (8 KiB unless a size is given) twice through the simulated
// device paced as a 9600-baud 8N1 line (960 bytes/s each way), with the
// realistic erase time per sector, and prints the ratio of the measured time
// to (bytes sent + bytes received) / 960 plus the time the module spends
// erasing: what the fixed waits, pauses and turnarounds of the protocol add.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "loader/raw_update.h"
#include "sim/controller.h"
#include "sim/device.h"
#include "sim/protocol.h"
#include "sim/rom_loader.h"

namespace {

constexpr double kBytesPerSecond = 960.0;

size_t escapedSize(const std::vector<uint8_t>& bytes) {
    size_t n = 0;
    for (uint8_t b : bytes) n += (b == 0xC0 || b == 0xDB) ? 2 : 1;
    return n;
}

// What the device sent, rebuilt from its record: the boot noise after each
// "WPRG", one response frame per request (eight to a sync request).
size_t bytesFromDevice(const sim::Device& device) {
    size_t total = 0;
    for (const auto& e : device.events()) {
        if (e.kind == sim::Event::DeviceCommand && e.text == "WPRG") total += sim::Controller::bootNoise().size();
        if (e.kind != sim::Event::LoaderRequest) continue;
        const bool sync = e.request.command == sim::LOADER_SYNC;
        const uint32_t value = sync ? sim::kSyncValue : sim::kResponseValue;
        std::vector<uint8_t> body{1, e.request.command, 2, 0, static_cast<uint8_t>(value),
                                  static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                                  static_cast<uint8_t>(value >> 24), 0, 0};
        total += (escapedSize(body) + 2) * (sync ? 8 : 1);
    }
    return total;
}

// The time the module spent erasing, from the begin requests it took.
double eraseSeconds(const sim::Device& device, int sector_erase_ms) {
    uint64_t sectors = 0;
    for (const auto& r : device.requests()) {
        if (r.command != sim::FLASH_DOWNLOAD_BEGIN || r.payload.size() != 16) continue;
        auto word = [&](size_t i) {
            const uint8_t* p = r.payload.data() + 4 * i;
            return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
        };
        sectors += sim::romEraseSectors(word(3), word(0)).count;
    }
    return static_cast<double>(sectors) * sector_erase_ms / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t size = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 8192;
    BenchImageFile file(benchImage(size));
    if (!file.ok()) return 1;

    sim::Options options;
    options.line_rate = 9600;
    sim::Device device(options);
    device.start();

    QuietFrontEnd front_end;
    RawUpdateResult result;
    const double measured = secondsQuietly([&] { result = run_raw_update(device.slavePath(), file.path(), front_end); });

    // Let the last "WRUN" arrive before the device's record is read.
    device.waitUntil([&] { return device.countDeviceCommand("WRUN") == 2; }, std::chrono::seconds(2));
    const size_t sent = device.received().size();
    const size_t received = bytesFromDevice(device);
    const double line = static_cast<double>(sent + received) / kBytesPerSecond;
    const double erase = eraseSeconds(device, sim::sectorEraseMs(options));

    std::printf("image: %zu bytes, written twice (%s)\n", size, front_end.last.c_str());
    std::printf("bytes sent: %zu, bytes received: %zu\n", sent, received);
    std::printf("line time: %.3f s, erase time: %.3f s, measured: %.3f s\n", line, erase, measured);
    std::printf("ratio: %.3f\n", measured / (line + erase));
    return result == RawUpdateResult::Success ? 0 : 1;
}
