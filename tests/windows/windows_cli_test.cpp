// pelorus-wifi.exe, the command line built for Windows, run under Wine
// against the simulated device: the simulator's pseudo-terminal is linked into
// the Wine prefix as a COM port, so the program goes through the Windows
// serial calls (CreateFileA on \\.\COMn, SetCommState, SetCommTimeouts,
// PurgeComm, ReadFile, WriteFile, FlushFileBuffers) to reach it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "cli_run.h"
#include "fake_sysfs.h"
#include "settings/settings_readout.h"
#include "log_file_parts.h"
#include "log_text.h"
#include "rom_image.h"
#include "sim/device.h"
#include "wine_com_port.h"
#include "wine_registered_ports.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// The simulator's terminal as a COM port of the test run's prefix.
class PrefixComPort : public WineComPort {
public:
    explicit PrefixComPort(const std::string& target) : WineComPort(target, PELORUS_WINE_PREFIX) {}
};

// Paths of ours as the Windows program sees them: drive Z: is the root.
std::string windowsPath(const std::string& path) { return "Z:" + path; }

CliSetup windowsSetup(bool keep_log = true) {
    CliSetup setup;
    setup.program = {PELORUS_WINE, PELORUS_WINDOWS_EXE};
    setup.path_prefix = "Z:";
    setup.keep_log = keep_log;
    // The prefix that the test run made; Wine's own notes kept off standard error.
    setup.env = {"WINEPREFIX=" PELORUS_WINE_PREFIX, "WINEDEBUG=-all"};
    return setup;
}

CliRun runWindows(const std::vector<std::string>& args, bool keep_log = true) {
    return runCli(args, windowsSetup(keep_log));
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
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
        // Where the image was kept: each system's own data folder.
        const std::string kept = "image kept as a base for the next update: ";
        if (line.rfind(kept, 0) == 0) {
            lines.push_back(kept + line.substr(line.find_last_of("/\\") + 1));
            continue;
        }
        lines.push_back(drain ? "\t\tflushed" : line);
    }
    return lines;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

// Devices in the test run's prefix's registry, for as long as the object lives.
class RegisteredPorts : public WineRegisteredPorts {
public:
    explicit RegisteredPorts(const std::vector<Device>& devices) : WineRegisteredPorts(devices, regTool()) {}

private:
    static CliSetup regTool() {
        CliSetup setup;
        setup.program = {PELORUS_WINE, "reg"};
        setup.env = {"WINEPREFIX=" PELORUS_WINE_PREFIX, "WINEDEBUG=-all"};
        return setup;
    }
};

// The port list from the device installation services: the devices of the
// Ports class whose hardware ID is the Pelorus's in any case, with the
// serial number from the instance ID; other devices and devices without a
// port name are left out; a serial number that is no integer ends the list.
TEST(WindowsCommandLine, PortsListsTheRegisteredDevices) {
    CliRun none = runWindows({"ports"}, false);
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err,
              "Устройство Pelorus не найдено: подключите его (USB 2184:0011). Все последовательные порты: \"pelorus-wifi ports --all\".\n");

    RegisteredPorts ports({
        {"USB\\VID_0403&PID_6001\\A10KZP7", {"USB\\VID_0403&PID_6001&REV_0600", "USB\\VID_0403&PID_6001"}, "COM3"},
        {"USB\\VID_2184&PID_0011\\00042", {"usb\\vid_2184&pid_0011&rev_0100", "usb\\vid_2184&pid_0011"}, "COM5"},
        {"USB\\VID_2184&PID_0011\\77", {"USB\\VID_2184&PID_0011&REV_0100"}, ""},
    });
    CliRun listed = runWindows({"ports"}, false);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "COM5 (SN: 42)\n");
    EXPECT_EQ(listed.err, "");
    CliRun all = runWindows({"ports", "--all"}, false);
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, "COM3: USB 0403:6001: не устройство Pelorus\nCOM5 (SN: 42)\n");

    // An interface of a composite device: no "0011\\" in its instance ID.
    RegisteredPorts composite({
        {"USB\\VID_2184&PID_0011&MI_00\\6&1A2B&0&0000", {"USB\\VID_2184&PID_0011&MI_00"}, "COM4"},
    });
    CliRun ended = runWindows({"ports"}, false);
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.out, "COM5 (SN: 42)\n");
    EXPECT_EQ(ended.err, "'VID_2184&PID_0011&MI_00\\6&1A2B&0&0000' is not a valid integer value\n");
}

// A raw update goes through the Windows port exactly as through the Linux
// one: both copies land, the same message, and the same log line by line
// (port name and image path aside) as the Linux program's for the same job.
TEST(WindowsCommandLine, FlashWritesBothCopiesLikeTheLinuxProgram) {
    const Bytes image = imagePattern(5000);
    ImageFile file(image, "fw.bin");

    sim::Device device;
    device.start();
    PrefixComPort com(device.slavePath());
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
    // The file's header and outcome, as the Linux program writes them.
    EXPECT_TRUE(run.log_header.starts_with("# Pelorus Wi-Fi Firmware Update " PELORUS_PROJECT_VERSION "\r\n"))
        << run.log_header;
    EXPECT_NE(run.log_header.find("# Система: Windows "), std::string::npos) << run.log_header;
    EXPECT_NE(run.log_header.find("# Порт: " + com.name() + "\r\n"), std::string::npos) << run.log_header;
    EXPECT_NE(run.log_header.find("# Образ: fw.bin, 5000 байт, MD5 "), std::string::npos) << run.log_header;
    EXPECT_TRUE(run.log_outcome.starts_with("# Итог: Прошивка завершена успешно\r\n# Код завершения: 0\r\n"))
        << run.log_outcome;
}

// One number for the package, the programs and the logs' header.
TEST(WindowsCommandLine, VersionAnswers) {
    const CliRun run = runWindows({"--version"}, false);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "pelorus-wifi " PELORUS_PROJECT_VERSION "\n");
}

// The fast update of an image that compresses goes through the flash
// writer, its frames and answers over the Windows port: both copies land.
TEST(WindowsCommandLine, CompressedFastUpdateWritesBothCopies) {
    Bytes image;
    for (uint32_t i = 0; image.size() < 40000; ++i) {
        const std::string line = "wifi_station " + std::to_string(i % 97) + " error " + std::to_string(i % 13) + "\n";
        image.insert(image.end(), line.begin(), line.end());
    }
    ImageFile file(image, "fw.bin");
    sim::Device device;
    device.start();
    PrefixComPort com(device.slavePath());
    CliRun run = runWindows({"flash", "--fast", "--port", com.name(), windowsPath(file.path())});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "Прошивка завершена успешно");
    EXPECT_NE(run.log.find("compressed through the flash writer"), std::string::npos) << run.log;
    const Bytes flash = device.flash();
    EXPECT_EQ(flashAt(flash, 0x001000, image.size()), image);
    EXPECT_EQ(flashAt(flash, 0x101000, image.size()), image);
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
    PrefixComPort com(device.slavePath());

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
    PrefixComPort com(device.slavePath());
    ImageFile file(imagePattern(3000), "fw.bin");

    const auto start = std::chrono::steady_clock::now();
    CliRun run = runWindows({"flash", "--port", com.name(), windowsPath(file.path())});
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Ошибка при прошивке 0\nМодуль Wi-Fi не ответил на подключение: устройство на связи, но модуль "
                       "молчит. Отключите устройство от USB, подключите снова и повторите; если не поможет, модуль "
                       "не установлен или неисправен.\n");
    EXPECT_NE(run.log.find("warning: espcomm_sync failed\r\n"), std::string::npos);
    EXPECT_EQ(flashAt(device.flash(), 0x001000, 4096), Bytes(4096, 0xFF));
    // Loose bound that catches a read waiting forever.
    EXPECT_LT(took, 120s);
}

// A packaged image goes to the device's own loader through the Windows port
// as through the Linux one: every block acknowledged, or the code of the
// step that went unanswered.
TEST(WindowsCommandLine, PackagedUpdateSendsEveryBlock) {
    const struct {
        const char* name;
        size_t payload;
        int no_ask_from_frame;
        int status;
        std::string err;
        size_t blocks_kept;
    } cases[] = {
        {"all blocks", 262 * 3 + 100, -1, 0, "Прошивка завершена успешно \n", 4},
        {"a block unanswered", 262 * 5, 3, 1, "Ошибка прошивки...\r\nERROR=13\nУстройство не подтвердило блок пакета за 2 с: передача прервалась на "
         "середине. Не отключайте устройство, проверьте кабель USB и повторите прошивку сразу.\n",
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Options options;
        options.line_rate = 115200;
        options.faults.no_ask_from_frame = c.no_ask_from_frame;
        sim::Device device(options);
        device.start();
        PrefixComPort com(device.slavePath());
        const Bytes leading = imagePattern(100);
        const Bytes contents = romImage(leading, imagePattern(c.payload));
        ImageFile file(contents, "fw.rom");

        CliRun run = runWindows({"flash", "--port", com.name(), windowsPath(file.path())}, false);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        const Bytes region(contents.begin() + static_cast<long>(leading.size()), contents.end());
        const auto sent = romBlocks(region);
        EXPECT_EQ(device.packages(), decltype(sent)(sent.begin(), sent.begin() + static_cast<long>(c.blocks_kept)));
        if (c.status == 0) {
            EXPECT_EQ(device.received(), romWire(sent));
        }
    }
}

// The check on the module runs its program from RAM and reads the digests
// back through the Windows port: after a good update both copies match; a
// copy that went bad is named, by flash --verify and by verify alike.
TEST(WindowsCommandLine, VerificationChecksBothCopiesOnTheModule) {
    ImageFile file(imagePattern(5000), "fw.bin");
    const struct {
        const char* name;
        int corrupt_flash_at;
        int status;
        std::string err;
    } cases[] = {
        {"copies intact", -1, 0, "Проверка прошивки прошла: обе копии совпадают с файлом\n"},
        {"first copy corrupted", 0x001000 + 4999, 1, "Проверка прошивки не прошла: первая копия не совпадает\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Options options;
        options.faults.corrupt_flash_at = c.corrupt_flash_at;
        sim::Device device(options);
        device.start();
        PrefixComPort com(device.slavePath());

        CliRun flash = runWindows({"flash", "--port", com.name(), "--verify", windowsPath(file.path())}, false);
        EXPECT_EQ(flash.status, c.status);
        EXPECT_EQ(flash.err, c.status == 0 ? "Прошивка завершена успешно\n" : c.err);
        CliRun check = runWindows({"verify", "--port", com.name(), windowsPath(file.path())}, false);
        EXPECT_EQ(check.status, c.status);
        EXPECT_EQ(check.err, c.err);
        EXPECT_EQ(check.out, "");
    }
}

// The terminal's self-test, as a bench script runs it on Windows: the
// greeting goes out, the answers come back on standard output and into
// the capture file, and the verdict is the exit status.
TEST(WindowsCommandLine, TerminalSelfTestPassesAndCaptures) {
    sim::Device device;
    device.start();
    PrefixComPort com(device.slavePath());
    char dir[] = "/tmp/pelorus-capture-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string capture = std::string(dir) + "/diag.txt";

    CliRun run = runWindows({"terminal", "--port", com.name(), "--self-test", "--capture", windowsPath(capture)}, false);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "TST OK\r\nTST OK\r\n");
    EXPECT_EQ(run.err, "Самопроверка модуля пройдена\n");
    const Bytes received = device.received();
    EXPECT_EQ(std::string(received.begin(), received.end()), "WRUNTST\r\nTST\r\n");
    EXPECT_EQ(slurp(capture), run.out);
    std::remove(capture.c_str());
    ::rmdir(dir);
}

// Input from a pipe reaches the device with every line end as CR LF; the
// session ends a second after the input and the greeting are done.
TEST(WindowsCommandLine, TerminalPassesPipedInputToTheDevice) {
    sim::Device device;
    device.start();
    PrefixComPort com(device.slavePath());
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string input = "TST\nfoo\r\nbar\r";
    ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    CliSetup setup;
    setup.program = {PELORUS_WINE, PELORUS_WINDOWS_EXE};
    setup.env = {"WINEPREFIX=" PELORUS_WINE_PREFIX, "WINEDEBUG=-all"};
    setup.stdin_fd = fds[0];
    CliRun run = runCli({"terminal", "--port", com.name()}, setup);
    ::close(fds[0]);

    EXPECT_EQ(run.status, 0) << run.err;
    const Bytes received = device.received();
    // The piped lines go out as one piece, before, between or after the
    // greeting's steps.
    const std::string line(received.begin(), received.end());
    EXPECT_NE(line.find("TST\r\nfoo\r\nbar\r\n"), std::string::npos) << line;
    EXPECT_EQ(line.size(), std::string("WRUNTST\r\nTST\r\n").size() + 15) << line;
    EXPECT_EQ(line.find("WRUN"), line.rfind("WRUN")) << line;
    EXPECT_EQ(run.out, "TST OK\r\nTST OK\r\nTST OK\r\n") << "two greetings and the piped request";
}

// File names in Cyrillic with blanks, as technicians save them: the image
// and the log are opened by their names as typed, whatever the system's
// ANSI code page (Wine's here cannot hold Cyrillic), and the log names the
// image in UTF-8 as on Linux.
TEST(WindowsCommandLine, CyrillicFileNamesWork) {
    char dir[] = "/tmp/pelorus-cyrillic-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string folder = std::string(dir) + "/папка с прошивками";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string log = folder + "/журнал обновления.log";
    const Bytes image = imagePattern(3000);
    const struct {
        const char* name;
        Bytes contents;
        std::string err;
        bool logged;  // the raw update's log names the image
    } cases[] = {
        {"прошивка модуля.bin", image, "Прошивка завершена успешно\n", true},
        {"пакет модуля.rom", romImage({}, image), "Прошивка завершена успешно \n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/" + c.name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.contents.data()), static_cast<std::streamsize>(c.contents.size()));
        sim::Device device;
        device.start();
        PrefixComPort com(device.slavePath());
        CliSetup setup;
        setup.program = {PELORUS_WINE, PELORUS_WINDOWS_EXE};
        // Wine reads the arguments in the locale's encoding.
        setup.env = {"WINEPREFIX=" PELORUS_WINE_PREFIX, "WINEDEBUG=-all", "LC_ALL=C.UTF-8"};
        CliRun run = runCli({"flash", "--port", com.name(), windowsPath(path), "--log", windowsPath(log)}, setup);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, c.err);
        if (c.logged) {
            EXPECT_NE(slurp(log).find("Uploading 3000 bytes from " + windowsPath(path) + " to flash at 0x00001000\n"),
                      std::string::npos);
            EXPECT_EQ(flashAt(device.flash(), 0x001000, image.size()), image);
        }
        std::remove(path.c_str());
    }
    std::remove(log.c_str());
    ::rmdir(folder.c_str());
    ::rmdir(dir);
}

// A COM port that is not there (the device unplugged) is named with what to
// do, by every command that opens the port.
TEST(WindowsCommandLine, AbsentPortIsReported) {
    ImageFile bin(imagePattern(100), "fw.bin");
    ImageFile rom(romImage(imagePattern(100), imagePattern(524)), "fw.rom");
    const std::string reason =
        "Порт COM255 не найден: устройство не подключено. Подключите устройство и выберите его порт заново.\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"flash", "--port", "COM255", windowsPath(bin.path())}, "Ошибка при прошивке 0\n" + reason},
        {{"flash", "--port", "COM255", windowsPath(rom.path())},
         "Ошибка открытия COM255\n" + reason + "Ошибка прошивки...\r\nERROR=1\n"},
        {{"settings", "--port", "COM255"}, reason},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        CliRun run = runWindows(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_NE(run.log.find("error: Failed to open COM255\r\n"), std::string::npos) << run.log;
    }
}

// Windows refuses a second open of a serial port (share mode 0, error 5);
// Wine lets it through. The test runs the second open while a first program
// holds the port and skips, saying so, when Wine let it in.
TEST(WindowsCommandLine, SecondOpenOfAHeldPortIsRefused) {
    sim::Options options;
    options.faults.silent_loader = true;  // keeps the first program on the port
    sim::Device device(options);
    device.start();
    PrefixComPort com(device.slavePath());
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
    EXPECT_EQ(second.err, "Ошибка при прошивке 0\nПорт " + com.name() +
                              " занят другой программой. Закройте её и повторите.\n");
}

// flash --all on Windows: the devices come from the device installation
// services, each is updated by a process of its own (the program started
// again with CreateProcessW), each keeps its own log; one that does not
// answer fails alone.
TEST(WindowsCommandLine, AllDevicesAtOnce) {
    sim::Options silent;
    silent.faults.silent_loader = true;
    sim::Device first, second, third(silent);
    first.start();
    second.start();
    third.start();
    PrefixComPort com_a(first.slavePath()), com_b(second.slavePath()), com_c(third.slavePath());
    RegisteredPorts registered({
        RegisteredPorts::pelorus("101", com_a.name()),
        RegisteredPorts::pelorus("102", com_b.name()),
        RegisteredPorts::pelorus("103", com_c.name()),
    });
    const Bytes image = imagePattern(5000);
    ImageFile file(image, "fw.bin");
    const std::string log = "/tmp/pelorus-wine-batch-" + std::to_string(::getpid()) + ".log";

    const std::string record = "/tmp/pelorus-wine-batch-" + std::to_string(::getpid()) + ".csv";

    CliRun run = runWindows(
        {"flash", "--all", windowsPath(file.path()), "--log", windowsPath(log), "--record", windowsPath(record)}, false);

    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    for (const sim::Device* device : {&first, &second}) {
        EXPECT_EQ(flashAt(device->flash(), 0x001000, image.size()), image);
        EXPECT_EQ(flashAt(device->flash(), 0x101000, image.size()), image);
    }
    // The summary: COM names of equal length (COM10 and up), one row each, times aside.
    std::string summary = run.err.substr(run.err.rfind("\nПорт ") + 1);
    for (size_t at; (at = summary.find(" 0:")) != std::string::npos;) summary.replace(at, 5, " T   ");
    EXPECT_EQ(summary,
              "Порт   Серийный номер  Время  Итог\n" + com_a.name() +
                  "  101             T      Прошивка завершена успешно\n" + com_b.name() +
                  "  102             T      Прошивка завершена успешно\n" + com_c.name() +
                  "  103             T      Ошибка при прошивке 0\n"
                  "                              Модуль Wi-Fi не ответил на подключение: устройство на связи, но "
                  "модуль молчит. Отключите устройство от USB, подключите снова и повторите; если не поможет, модуль "
                  "не установлен или неисправен.\n");
    for (const WineComPort* com : {&com_a, &com_b, &com_c}) {
        const std::string device_log = log.substr(0, log.size() - 4) + "-" + com->name() + ".log";
        EXPECT_TRUE(split_log_file(slurp(device_log)).body.starts_with("\tsetting port from  to " + com->name() + "\r\n")) << device_log;
        std::remove(device_log.c_str());
    }
    EXPECT_FALSE(std::ifstream(log).good()) << "FILE itself is no log";
    // The record: a row per device with its serial number, written through
    // the Windows file lock.
    const std::string rows = slurp(record);
    EXPECT_TRUE(rows.starts_with("\xEF\xBB\xBFВремя;Смещение от UTC;Порт;Серийный номер;")) << rows;
    const struct {
        std::string port, serial, outcome;
    } expected[] = {{com_a.name(), "101", "обычная;успешно;Прошивка завершена успешно;"},
                    {com_b.name(), "102", "обычная;успешно;Прошивка завершена успешно;"},
                    {com_c.name(), "103", "ничего не записано;ошибка;\"Ошибка при прошивке 0. Модуль Wi-Fi не ответил"}};
    for (const auto& row : expected)
        EXPECT_NE(rows.find(";" + row.port + ";" + row.serial + ";fw.bin;5000;"), std::string::npos) << rows;
    for (const auto& row : expected) EXPECT_NE(rows.find(row.outcome), std::string::npos) << rows;
    std::remove(record.c_str());
}

// A record a spreadsheet keeps open (Windows: others may read it, none may
// write) stops nothing: the row waits beside it, said once, and goes in at
// the next start after it is let go.
TEST(WindowsCommandLine, ARecordOpenInASpreadsheetStopsNothing) {
    if (std::string(PELORUS_WINDOWS_DRIVER_EXE).empty()) GTEST_SKIP() << "no window driver to hold the file";
    sim::Device device;
    device.start();
    PrefixComPort com(device.slavePath());
    ImageFile file(imagePattern(3000), "fw.bin");
    const std::string record = "/tmp/pelorus-wine-held-" + std::to_string(::getpid()) + ".csv";
    const std::string marker = record + ".held";
    std::remove(record.c_str());
    std::remove(marker.c_str());
    CliRun first = runWindows({"flash", "--port", com.name(), windowsPath(file.path()), "--record", windowsPath(record)},
                              false);
    ASSERT_EQ(first.status, 0) << first.err;

    CliSetup holder_setup = windowsSetup(false);
    holder_setup.program = {PELORUS_WINE, PELORUS_WINDOWS_DRIVER_EXE};
    CliProcess holder({"hold", windowsPath(record), "15000", windowsPath(marker)}, holder_setup);
    const auto held_by = std::chrono::steady_clock::now() + 60s;
    while (!std::ifstream(marker).good() && std::chrono::steady_clock::now() < held_by) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(std::ifstream(marker).good()) << "the holder did not start";

    CliRun held = runWindows({"flash", "--port", com.name(), windowsPath(file.path()), "--record", windowsPath(record)},
                             false);
    EXPECT_EQ(held.status, 0) << held.err;
    EXPECT_EQ(held.err, "Учёт прошивок " + windowsPath(record) +
                            " сейчас не записывается: файл занят другой программой (открыт в таблице?).\nСтроки ждут в "
                            "файле " + windowsPath(record) +
                            ".pending и будут добавлены в учёт, как только его можно будет записать.\nПрошивка "
                            "завершена успешно\n");
    EXPECT_NE(slurp(record + ".pending").find(";" + com.name() + ";;fw.bin;3000;"), std::string::npos);
    holder.waitAtMost(60s);

    CliRun after = runWindows({"flash", "--port", com.name(), windowsPath(file.path()), "--record", windowsPath(record)},
                              false);
    EXPECT_EQ(after.err, "Прошивка завершена успешно\n");
    const std::string rows = slurp(record);
    size_t count = 0;
    for (size_t at = rows.find(";fw.bin;3000;"); at != std::string::npos; at = rows.find(";fw.bin;3000;", at + 1)) ++count;
    EXPECT_EQ(count, 3u) << rows;
    EXPECT_FALSE(std::ifstream(record + ".pending").good()) << "nothing waits any more";
    for (const std::string& path : {record, marker}) std::remove(path.c_str());
}

// The same COM port twice, in another case or as a device path: wrong usage,
// nothing opened.
TEST(WindowsCommandLine, SamePortTwiceIsWrongUsage) {
    sim::Device device;
    device.start();
    PrefixComPort com(device.slavePath());
    ImageFile file(imagePattern(100), "fw.bin");
    std::string lower = com.name();
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& again : {lower, "\\\\.\\" + com.name()}) {
        CliRun run = runWindows({"flash", "--port", com.name(), "--port", again, windowsPath(file.path())}, false);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_TRUE(run.err.starts_with("pelorus-wifi flash: порт " + again + " указан дважды")) << run.err;
    }
    EXPECT_TRUE(device.received().empty());
}

// flash --watch: Wine announces no COM ports, so the watch follows a test
// tree (a change notification on its class\tty folder); each device is
// updated as it appears there, and Ctrl-C (a console control event under
// Wine) ends the waiting, then the summary.
TEST(WindowsCommandLine, WatchUpdatesDevicesAsTheyAppear) {
    sim::Device first, second;
    first.start();
    second.start();
    PrefixComPort com_a(first.slavePath()), com_b(second.slavePath());
    FakeSysfs tree;
    const Bytes image = imagePattern(3000);
    ImageFile file(image, "fw.bin");
    GrowingFile err;
    CliSetup setup = windowsSetup(false);
    setup.stderr_fd = err.fd();

    tree.plugFlat(com_a.name(), "2184", "0011", "201");
    CliProcess watch({"flash", "--watch", "--no-record", "--sysfs-root", windowsPath(tree.root()),
                      windowsPath(file.path())},
                     setup);
    ASSERT_TRUE(err.waitFor(com_a.name() + " (SN 201): готово")) << err.text();
    tree.plugFlat(com_b.name(), "2184", "0011", "202");
    ASSERT_TRUE(err.waitFor(com_b.name() + " (SN 202): готово")) << err.text();
    ::kill(watch.pid(), SIGINT);
    const CliRun run = watch.waitAtMost(std::chrono::seconds(60));

    EXPECT_EQ(run.status, 0) << err.text();
    for (const sim::Device* device : {&first, &second}) {
        EXPECT_EQ(flashAt(device->flash(), 0x001000, image.size()), image);
        EXPECT_EQ(flashAt(device->flash(), 0x101000, image.size()), image);
    }
    const std::string text = err.text();
    EXPECT_NE(text.find("Ctrl-C: ожидание устройств закончено.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nПорт   Серийный номер  Время  Итог\n" + com_a.name() + "  201"), std::string::npos) << text;
}

}  // namespace
