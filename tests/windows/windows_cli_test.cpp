// pelorus-wifi.exe, the command line built for Windows, run under Wine
// against the simulated device: the simulator's pseudo-terminal is linked into
// the Wine prefix as a COM port, so the program goes through the Windows
// serial calls (CreateFileA on \\.\COMn, SetCommState, SetCommTimeouts,
// PurgeComm, ReadFile, WriteFile, FlushFileBuffers) to reach it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "cli_run.h"
#include "log_text.h"
#include "sim/device.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// A pseudo-terminal under a free COM name in the prefix's dosdevices/, for
// as long as the object lives. Tests that run at the same time get different
// names: the link is made only where none exists yet.
class WineComPort {
public:
    explicit WineComPort(const std::string& target) {
        const std::string prefix = PELORUS_WINE_PREFIX;
        for (int n = 10; n < 256 && name_.empty(); ++n) {
            std::string link = prefix + "/dosdevices/com" + std::to_string(n);
            if (::symlink(target.c_str(), link.c_str()) == 0) {
                link_ = link;
                name_ = "COM" + std::to_string(n);
            }
        }
        if (name_.empty()) throw std::runtime_error("no free COM name in " + prefix);
    }
    ~WineComPort() { ::unlink(link_.c_str()); }
    WineComPort(const WineComPort&) = delete;
    WineComPort& operator=(const WineComPort&) = delete;

    const std::string& name() const { return name_; }

private:
    std::string link_, name_;
};

// Paths of ours as the Windows program sees them: drive Z: is the root.
std::string windowsPath(const std::string& path) { return "Z:" + path; }

CliRun runWindows(const std::vector<std::string>& args, bool keep_log = true) {
    CliSetup setup;
    setup.program = {PELORUS_WINE, PELORUS_WINDOWS_EXE};
    setup.path_prefix = "Z:";
    setup.keep_log = keep_log;
    // The prefix that the test run made; Wine's own notes kept off standard error.
    setup.env = {"WINEPREFIX=" PELORUS_WINE_PREFIX, "WINEDEBUG=-all"};
    return runCli(args, setup);
}

Bytes flashAt(const Bytes& flash, uint32_t offset, size_t size) {
    return Bytes(flash.begin() + offset, flash.begin() + offset + static_cast<long>(size));
}

// The log's lines without what only the platform's port says (the refused
// modem-line call) and with each run of drain reads as one line: how many
// reads the boot noise takes depends on timing.
std::vector<std::string> comparableLines(const std::string& log) {
    std::vector<std::string> lines;
    for (const auto& line : withoutLineSetup(splitLoaderOutput(log).lines)) {
        const bool drain = line.rfind("\t\tflushed ", 0) == 0;
        if (drain && !lines.empty() && lines.back() == "\t\tflushed") continue;
        lines.push_back(drain ? "\t\tflushed" : line);
    }
    return lines;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

// A raw update goes through the Windows port exactly as through the Linux
// one: both copies land, the same message, and the same log line by line
// (port name and image path aside) as the Linux program's for the same job.
TEST(WindowsCommandLine, FlashWritesBothCopiesLikeTheLinuxProgram) {
    const Bytes image = imagePattern(5000);
    ImageFile file(image, "fw.bin");

    sim::Device device;
    device.start();
    WineComPort com(device.slavePath());
    CliRun run = runWindows({"flash", "--port", com.name(), windowsPath(file.path())});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "Прошивка завершена успешно\n");
    EXPECT_EQ(run.out, "");
    const Bytes flash = device.flash();
    EXPECT_EQ(flashAt(flash, 0x001000, image.size()), image);
    EXPECT_EQ(flashAt(flash, 0x101000, image.size()), image);
    EXPECT_TRUE(device.waitUntil([&] { return device.countDeviceCommand("WRUN") == 2; }, 2s));
    // A pseudo-terminal has no modem lines, under Wine as under Linux.
    EXPECT_NE(run.log.find("\tEscapeCommFunction call failed\r\n"), std::string::npos);

    sim::Device linux_device;
    linux_device.start();
    CliSetup setup;
    setup.keep_log = true;
    CliRun linux_run = runCli({"flash", "--port", linux_device.slavePath(), file.path()}, setup);
    ASSERT_EQ(linux_run.status, 0);
    std::string windows_log = run.log;
    replaceAll(windows_log, windowsPath(file.path()), file.path());
    replaceAll(windows_log, "to " + com.name() + "\r\n", "to " + linux_device.slavePath() + "\r\n");
    EXPECT_EQ(comparableLines(windows_log), comparableLines(linux_run.log));
    EXPECT_EQ(splitLoaderOutput(windows_log).progress, splitLoaderOutput(linux_run.log).progress);
}

// The settings readout runs a program from the module's RAM and reads its
// one frame back: the rows in the stored order with escapes resolved, or the
// stored text as it stands.
TEST(WindowsCommandLine, SettingsReadoutPrintsTheStoredSettings) {
    const std::string stored = R"({"ssid":"home","channel":6,"na\"me":"caf\u00e9","ssid":"guest","rate":1.50})";
    sim::Options options;
    options.settings_json = stored;
    sim::Device device(options);
    device.start();
    WineComPort com(device.slavePath());

    CliRun lines = runWindows({"settings", "--port", com.name()});
    EXPECT_EQ(lines.status, 0) << lines.err;
    EXPECT_EQ(lines.out, "ssid=home\nchannel=6\nna\"me=caf\xC3\xA9\nssid=guest\nrate=1.50\n");
    EXPECT_EQ(lines.err, "");
    CliRun json = runWindows({"settings", "--port", com.name(), "--json"}, false);
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, stored + "\n");
    EXPECT_EQ(device.countDeviceCommand("WRUN"), 0);
}

// A module that never answers: the total time-outs end every wait, the
// update fails with the first copy's message and the device is not written.
TEST(WindowsCommandLine, SilentModuleFailsWithinTheTimeouts) {
    sim::Options options;
    options.faults.silent_loader = true;
    sim::Device device(options);
    device.start();
    WineComPort com(device.slavePath());
    ImageFile file(imagePattern(3000), "fw.bin");

    const auto start = std::chrono::steady_clock::now();
    CliRun run = runWindows({"flash", "--port", com.name(), windowsPath(file.path())});
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Ошибка при прошивке 0\n");
    EXPECT_NE(run.log.find("warning: espcomm_sync failed\r\n"), std::string::npos);
    EXPECT_EQ(flashAt(device.flash(), 0x001000, 4096), Bytes(4096, 0xFF));
    // Loose bound that catches a read waiting forever.
    EXPECT_LT(took, 120s);
}

TEST(WindowsCommandLine, AbsentPortIsReported) {
    ImageFile file(imagePattern(100), "fw.bin");
    CliRun run = runWindows({"flash", "--port", "COM255", windowsPath(file.path())});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Ошибка при прошивке 0\n");
    EXPECT_NE(run.log.find("error: Failed to open COM255\r\n"), std::string::npos) << run.log;
}

// Windows refuses a second open of a serial port (share mode 0, error 5);
// Wine lets it through. The test runs the second open while a first program
// holds the port and skips, saying so, when Wine let it in.
TEST(WindowsCommandLine, SecondOpenOfAHeldPortIsRefused) {
    sim::Options options;
    options.faults.silent_loader = true;  // keeps the first program on the port
    sim::Device device(options);
    device.start();
    WineComPort com(device.slavePath());
    ImageFile file(imagePattern(100), "fw.bin");

    auto holder = std::async(std::launch::async, [&] {
        return runWindows({"flash", "--port", com.name(), windowsPath(file.path())}, false);
    });
    ASSERT_TRUE(device.waitUntil([&] { return device.countDeviceCommand("WPRG") > 0; }, 30s));
    CliRun second = runWindows({"flash", "--port", com.name(), windowsPath(file.path())});
    holder.wait();

    if (second.log.find("error: Failed to open " + com.name() + "\r\n") == std::string::npos)
        GTEST_SKIP() << "Wine opened " << com.name()
                     << " a second time while another program held it (Windows refuses that with error 5): "
                        "a difference of Wine, not of the program";
    EXPECT_EQ(second.status, 1);
}

}  // namespace
