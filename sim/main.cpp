// pelorus-sim: the simulated device as a program. Prints the pseudo-terminal's
// path on the first line of standard output, serves until SIGTERM or SIGINT
// or until it is unplugged (--hang-up-after-bytes), then writes the files it
// was asked for and exits 0. Its own messages go to standard error.
#include "sim/controller.h"
#include "sim/device.h"
#include "sim/program_options.h"
#include "sim/protocol.h"

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) std::fprintf(stderr, "pelorus-sim: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    sim::ProgramOptions options = sim::parseProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!options.error.empty()) {
        std::fprintf(stderr, "pelorus-sim: %s\n%s", options.error.c_str(), sim::programUsage().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(sim::programUsage().c_str(), stdout);
        return 0;
    }

    // The serving thread inherits this mask; only sigwait below takes the signals.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    try {
        const std::string settings = options.device.settings_json;
        options.device.settings_json.clear();
        sim::Device device(options.device);
        if (!options.load_flash.empty()) {
            std::ifstream in(options.load_flash, std::ios::binary);
            std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!in.good() && !in.eof()) {
                std::fprintf(stderr, "pelorus-sim: cannot read %s\n", options.load_flash.c_str());
                return 1;
            }
            if (!device.writeFlash(0, image)) {
                std::fprintf(stderr, "pelorus-sim: %s is larger than the flash\n", options.load_flash.c_str());
                return 1;
            }
        }
        if (!settings.empty()) device.writeFlash(sim::kSettingsSector, sim::Controller::settingsSector(settings));

        device.start();
        std::printf("%s\n", device.slavePath().c_str());
        std::fflush(stdout);

        // A signal, or the device unplugged by its fault: looked for every 50 ms.
        const timespec look_again{0, 50'000'000};
        while (sigtimedwait(&stop_signals, nullptr, &look_again) < 0 && !device.hungUp()) {
        }
        device.stop();

        bool saved = true;
        if (!options.save_flash.empty()) saved = writeFile(options.save_flash, device.flash()) && saved;
        if (!options.save_packages.empty()) {
            std::vector<uint8_t> all;
            for (const auto& block : device.packages()) all.insert(all.end(), block.begin(), block.end());
            saved = writeFile(options.save_packages, all) && saved;
        }
        return saved ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pelorus-sim: %s\n", e.what());
        return 1;
    }
}
