// pelorus-wifi on a tray of simulated devices at once (--port given several
// times, --all): every device updated and checked, each failure kept to its
// own device, the progress and the summary a person reads, a log per device,
// and the command lines that make no sense refused before any port is used.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "cli_run.h"
#include "fake_sysfs.h"
#include "pty_pair.h"
#include "rom_image.h"
#include "sim/device.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool holdsBothCopies(const sim::Device& device, const Bytes& image) {
    const Bytes flash = device.flash();
    return std::equal(image.begin(), image.end(), flash.begin() + 0x001000) &&
           std::equal(image.begin(), image.end(), flash.begin() + 0x101000);
}

// Simulated devices on the bench, each named by a link of the same length
// (as udev names them), so the summary's columns are known.
class Tray {
public:
    explicit Tray(const std::vector<sim::Options>& options) {
        for (size_t i = 0; i < options.size(); ++i) {
            sim::Options device_options = options[i];
            device_options.link_path =
                ::testing::TempDir() + "pelorus-tray-" + std::to_string(::getpid()) + "-" + char('a' + i);
            devices.push_back(std::make_unique<sim::Device>(device_options));
            devices.back()->start();
            ports.push_back(device_options.link_path);
        }
    }
    ~Tray() {
        for (const std::string& port : ports) ::unlink(port.c_str());
    }
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // "flash --port A --port B ... rest..."
    std::vector<std::string> command(const std::string& name, const std::vector<std::string>& rest) const {
        std::vector<std::string> args = {name};
        for (const std::string& port : ports) args.insert(args.end(), {"--port", port});
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }

    std::vector<std::unique_ptr<sim::Device>> devices;
    std::vector<std::string> ports;
};

// The summary at the end of standard error, its times as "T".
std::string summaryOf(const std::string& err) {
    const size_t at = err.rfind("\nПорт ");
    if (at == std::string::npos) return "(no summary) " + err;
    return std::regex_replace(err.substr(at + 1), std::regex("\\b[0-9]+:[0-9][0-9]\\b"), "T");
}

// The summary the tray's devices should end with (no serial numbers: the
// simulators are on no USB), one outcome (lines) per device.
std::string expectedSummary(const Tray& tray, const std::vector<std::vector<std::string>>& outcomes) {
    const std::string gap(tray.ports.front().size() - 4, ' ');  // "Порт" is 4 columns wide
    std::string text = "Порт" + gap + "  Серийный номер  Время  Итог\n";
    for (size_t i = 0; i < tray.ports.size(); ++i) {
        text += tray.ports[i] + "  —               T   " + outcomes[i].front() + "\n";
        for (size_t line = 1; line < outcomes[i].size(); ++line)
            text += std::string(tray.ports[i].size() + 2 + 14 + 2 + 5 + 2, ' ') + outcomes[i][line] + "\n";
    }
    return text;
}

const char* const kSucceeded = "Прошивка завершена успешно";

// The log of the device on `port` when the command was given --log FILE.log:
// the port's path, its slashes as dashes, added before the extension.
std::string deviceLog(const std::string& log, const std::string& port) {
    std::string name = port.substr(1);
    std::replace(name.begin(), name.end(), '/', '-');
    return log.substr(0, log.size() - 4) + "-" + name + ".log";
}

std::string tempLog() { return ::testing::TempDir() + "pelorus-tray-" + std::to_string(::getpid()) + ".log"; }

TEST(Batch, RawImageOnThreeDevicesEachWithItsLog) {
    sim::Options options;
    options.fill_flash = 0x3C;
    Tray tray({options, options, options});
    const Bytes image = imagePattern(9000);
    ImageFile file(image, "fw.bin");
    const std::string log = tempLog();

    const CliRun run = runCli(tray.command("flash", {file.path(), "--log", log}));

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(summaryOf(run.err), expectedSummary(tray, {{kSucceeded}, {kSucceeded}, {kSucceeded}}));
    for (size_t i = 0; i < tray.ports.size(); ++i) {
        const std::string& port = tray.ports[i];
        EXPECT_TRUE(holdsBothCopies(*tray.devices[i], image)) << port;
        // Off a terminal: one line per state change, in order.
        const size_t starting = run.err.find(port + " (SN —): подключение\n");
        const size_t writing = run.err.find(port + " (SN —): запись\n");
        const size_t done = run.err.find(port + " (SN —): готово: Прошивка завершена успешно\n");
        EXPECT_TRUE(starting < writing && writing < done && done != std::string::npos) << run.err;
        // Each device's log reads as a single update's.
        const std::string text = slurp(deviceLog(log, port));
        EXPECT_TRUE(text.starts_with("\tsetting port from  to " + port + "\r\n")) << port << ": " << text;
        EXPECT_TRUE(text.ends_with("\tflush complete\r\n")) << port;
        EXPECT_NE(text.find("to flash at 0x00101000"), std::string::npos) << port;
        ::unlink(deviceLog(log, port).c_str());
    }
    // FILE itself is no log: each device has its own.
    EXPECT_FALSE(std::filesystem::exists(log));
}

}  // namespace
