// How soon a pulled plug is noticed: the simulated device on a 9600-baud line
// is unplugged in the middle of a .bin update, a .rom update and a settings
// readout; prints, for each, the time from the hang-up to the flow's return
// with its failure (target: a second or two at most, no chain of time-outs).
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>

#include "update/native_packaged_link.h"
#include "update/packaged_upload.h"
#include "settings/settings_readout.h"
#include "link/diag.h"
#include "loader/raw_update.h"
#include "sim/device.h"

namespace {

using Clock = std::chrono::steady_clock;

class QuietFrontEnd : public UpdateFrontEnd {
public:
    void showMessage(const std::string& text) override { last = text; }
    LoaderProgress* progress() override { return nullptr; }
    std::string last;
};

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = "/tmp/pelorus-unplug-bench-" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// Runs `flow` against a device that hangs up after `bytes`; the time from
// the hang-up to the flow's end, in milliseconds (-1: it did not hang up).
double noticed(int bytes, const std::function<bool(const std::string& port)>& flow, bool& failed) {
    sim::Options options;
    options.line_rate = 9600;
    options.settings_json = R"({"ssid":"home"})";
    options.faults.hang_up_after_bytes = bytes;
    sim::Device device(options);
    device.start();
    auto running = std::async(std::launch::async, [&] { return flow(device.slavePath()); });
    if (!device.waitUntil([&] { return device.hungUp(); }, std::chrono::minutes(2))) return -1;
    const auto pulled = Clock::now();
    failed = !running.get();
    return std::chrono::duration<double, std::milli>(Clock::now() - pulled).count();
}

}  // namespace

int main() {
    std::FILE* quiet = std::fopen("/dev/null", "w");
    diag_set_output(quiet);
    const std::string bin = writeFile("fw.bin", pattern(8000));
    const std::vector<uint8_t> payload = pattern(10 * 262);
    std::vector<uint8_t> rom = payload;
    const uint32_t length = static_cast<uint32_t>(payload.size() + 4);
    for (int i = 0; i < 4; ++i) rom.push_back(static_cast<uint8_t>(length >> (8 * i)));
    const std::string rom_path = writeFile("fw.rom", rom);

    struct Case {
        const char* name;
        int bytes;
        std::function<bool(const std::string&)> flow;
    } cases[] = {
        {".bin update", 5000,
         [&](const std::string& port) {
             QuietFrontEnd front_end;
             return run_raw_update(port, bin, front_end) == RawUpdateResult::Success;
         }},
        {".rom update", 1500,
         [&](const std::string& port) {
             QuietFrontEnd front_end;
             NativePackagedLink link(port);
             return UploadPackagedImage(link, front_end, rom_path) == kPackagedSent;
         }},
        {"settings readout", 150,
         [](const std::string& port) { return read_module_settings(port).status == SettingsReadoutStatus::Read; }},
    };
    bool all_failed = true;
    for (const Case& c : cases) {
        bool failed = false;
        const double ms = noticed(c.bytes, c.flow, failed);
        all_failed = all_failed && failed;
        std::printf("%-17s noticed in: %.0f ms%s\n", c.name, ms, failed ? "" : " (but reported success!)");
    }
    std::remove(bin.c_str());
    std::remove(rom_path.c_str());
    return all_failed ? 0 : 1;
}
