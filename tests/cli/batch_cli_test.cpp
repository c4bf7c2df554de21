// pelorus-wifi on a tray of simulated devices at once (--port given several
// times, --all): every device updated and checked, each failure kept to its
// own device, the progress and the summary a person reads, a log per device,
// and the command lines that make no sense refused before any port is used.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "devices/batch_texts.h"
#include "cli_run.h"
#include "loader/update_stop.h"
#include "temp_file.h"
#include "update/image_kind.h"
#include "fake_sysfs.h"
#include "log_file_parts.h"
#include "pty_pair.h"
#include "rom_image.h"
#include "flash_copies.h"
#include "sim/device.h"

namespace {

using Bytes = std::vector<uint8_t>;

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

// Columns on a terminal: UTF-8 continuation bytes take none.
size_t text_columns(const std::string& text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The summary at the end of standard error, its times as "T".
std::string summaryOf(const std::string& err) {
    const size_t at = err.rfind("\nПорт ");
    if (at == std::string::npos) return "(no summary) " + err;
    const std::string text = err.substr(at + 1);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    // Each "M:SS" standing alone (not inside a longer word) becomes "T".
    std::string summary;
    for (size_t i = 0; i < text.size();) {
        size_t colon = i;
        while (colon < text.size() && digit(text[colon])) ++colon;
        const bool time = colon > i && (i == 0 || !word(text[i - 1])) && colon + 3 <= text.size() &&
                          text[colon] == ':' && digit(text[colon + 1]) && digit(text[colon + 2]) &&
                          (colon + 3 == text.size() || !word(text[colon + 3]));
        if (time) {
            summary += 'T';
            i = colon + 3;
        } else {
            summary += text[i++];
        }
    }
    return summary;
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
const std::string kSilentModuleReason =
    "Модуль Wi-Fi не ответил на подключение: устройство на связи, но модуль молчит. Отключите устройство от USB, "
    "подключите снова и повторите; если не поможет, модуль не установлен или неисправен.";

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
        EXPECT_TRUE(holds_both_copies(tray.devices[i]->flash(), image)) << port;
        // Off a terminal: one line per state its process reports, in order.
        const size_t starting = run.err.find(port + " (SN —): подключение\n");
        const size_t erasing = run.err.find(port + " (SN —): стирание\n");
        const size_t writing = run.err.find(port + " (SN —): запись\n");
        const size_t done = run.err.find(port + " (SN —): готово: Прошивка завершена успешно\n");
        EXPECT_TRUE(starting < erasing && erasing < writing && writing < done && done != std::string::npos)
            << run.err;
        // Each device's log reads as a single update's.
        const std::string text = split_log_file(read_file(deviceLog(log, port))).body;
        EXPECT_TRUE(text.starts_with("\tsetting port from  to " + port + "\r\n")) << port << ": " << text;
        // The session's end, then where the image was kept for the next update.
        const size_t session_end = text.rfind("\tflush complete\r\n");
        ASSERT_NE(session_end, std::string::npos) << port;
        EXPECT_TRUE(text.substr(session_end).find("\r\nimage kept as a base for the next update: ") != std::string::npos &&
                    text.ends_with("-fw.bin\r\n"))
            << port << ": " << text.substr(session_end);
        EXPECT_NE(text.find("to flash at 0x00101000"), std::string::npos) << port;
        ::unlink(deviceLog(log, port).c_str());
    }
    // FILE itself is no log: each device has its own.
    EXPECT_FALSE(std::filesystem::exists(log));
}

// One device that says nothing and one pulled out half-way: the third one
// is updated all the same, each ends with its own message, the exit status
// says not all succeeded.
TEST(Batch, FailuresStayWithTheirDevice) {
    sim::Options fine, silent, unplugged;
    silent.faults.silent_loader = true;
    unplugged.faults.hang_up_after_bytes = 8000;  // in the second copy of a 5000-byte image
    Tray tray({fine, silent, unplugged});
    const Bytes image = imagePattern(5000);
    ImageFile file(image, "fw.bin");

    const CliRun run = runCli(tray.command("flash", {file.path()}));

    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(holds_both_copies(tray.devices[0]->flash(), image));
    EXPECT_TRUE(tray.devices[2]->hungUp());
    EXPECT_EQ(summaryOf(run.err),
              expectedSummary(tray, {{kSucceeded},
                                     {"Ошибка при прошивке 0", kSilentModuleReason},
                                     {"Ошибка при прошивке 1", "Устройство на порту " + tray.ports[2] +
                                                                   " отключилось. Подключите устройство и повторите."}}));
    EXPECT_NE(run.err.find(tray.ports[1] + " (SN —): ошибка: Ошибка при прошивке 0 " + kSilentModuleReason + "\n"),
              std::string::npos)
        << run.err;
    // The silent module never got as far as writing, and is not shown so.
    EXPECT_EQ(run.err.find(tray.ports[1] + " (SN —): запись"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(tray.ports[1] + " (SN —): стирание"), std::string::npos) << run.err;
}

// Started by a parent that ignores SIGCHLD, the batch still learns how each
// device's process ended: a device that failed is not counted as done.
TEST(Batch, FailureKnownWhenStartedWithChildSignalIgnored) {
    Tray tray({sim::Options{}});
    const std::string missing = ::testing::TempDir() + "pelorus-tray-missing-" + std::to_string(::getpid());
    ImageFile bin(imagePattern(3000), "fw.bin");
    CliSetup setup;
    setup.ignore_child_signal = true;

    const CliRun run = runCli({"flash", "--port", tray.ports[0], "--port", missing, bin.path()}, setup);

    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(holds_both_copies(tray.devices[0]->flash(), imagePattern(3000)));
    EXPECT_NE(run.err.find(tray.ports[0] + " (SN —): готово: Прошивка завершена успешно\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(missing + " (SN —): ошибка: "), std::string::npos) << run.err;
}

// A device's process that dies of a signal: the summary names the signal
// for that device, the others end as they would.
TEST(Batch, DeviceProcessEndedBySignalIsNamed) {
    sim::Options silent;
    silent.faults.silent_loader = true;
    Tray tray({silent, sim::Options{}});
    ImageFile bin(imagePattern(3000), "fw.bin");
    CliProcess batch(tray.command("flash", {bin.path()}));
    int victim = -1;
    for (int tries = 0; tries < 100 && victim < 0; ++tries) {
        for (const auto& [pid, command, group] : child_processes(batch.pid()))
            if (command.find(" " + tray.ports[0] + " ") != std::string::npos) victim = pid;
        if (victim < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GT(victim, 0) << "no process for " << tray.ports[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(victim, SIGKILL);
    const CliRun run = batch.waitAtMost(std::chrono::seconds(60));

    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(summaryOf(run.err),
              expectedSummary(tray, {{"Процесс устройства остановлен сигналом SIGKILL: работа прервана, повторите её "
                                      "для этого устройства."},
                                     {kSucceeded}}));
}

// The other kinds of work take the same devices: the fast update, the
// update with its check, a packaged image, the check alone and the settings.
TEST(Batch, EveryCommandThatWorksOnDevices) {
    const Bytes image = imagePattern(6000);
    ImageFile bin(image, "fw.bin");
    const Bytes payload = imagePattern(3 * 262 + 50);
    ImageFile rom(romImage({}, payload), "fw.rom");
    sim::Options home, office;
    home.settings_json = R"({"ssid":"home","channel":6})";
    office.settings_json = R"({"ssid":"office"})";
    Tray tray({home, office});
    const auto run = [&](const std::string& command, const std::vector<std::string>& rest,
                         const std::vector<std::string>& outcome) {
        const CliRun result = runCli(tray.command(command, rest));
        EXPECT_EQ(result.status, 0) << command << ": " << result.err;
        EXPECT_EQ(summaryOf(result.err), expectedSummary(tray, {outcome, outcome})) << command;
        return result;
    };

    // Both sectors of the 6000-byte image differ from the blank flash.
    run("flash", {"--fast", bin.path()},
        {kSucceeded, "По линии передано секторов: 2 из 2; вторую копию модуль записал сам, обе копии проверены."});
    for (const auto& device : tray.devices) EXPECT_TRUE(holds_both_copies(device->flash(), image));
    run("verify", {bin.path()}, {"Проверка прошивки прошла: обе копии совпадают с файлом"});
    run("flash", {"--verify", bin.path()}, {kSucceeded});
    run("flash", {rom.path()}, {"Прошивка завершена успешно "});
    for (const auto& device : tray.devices) EXPECT_EQ(device->packages(), romBlocks(romImage({}, payload)));
    // A readout says nothing when it succeeds; its data, line by line under
    // each port's name, on standard output.
    const CliRun settings = run("settings", {}, {"готово"});
    EXPECT_EQ(settings.out, tray.ports[0] + ":ssid=home\n" + tray.ports[0] + ":channel=6\n" + tray.ports[1] +
                                ":ssid=office\n");
}

TEST(Batch, AllWithNoDeviceSaysSoAndFails) {
    FakeSysfs sysfs;
    sysfs.addUsbPort("ttyUSB0", "devices/usb1/1-3", "0403", "6001", "A5XK3RJT");
    ImageFile bin(imagePattern(100), "fw.bin");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"flash", "--all", bin.path()}, {"verify", "--all", bin.path()}, {"settings", "--all"}}) {
        std::vector<std::string> with_root = args;
        with_root.insert(with_root.begin() + 1, {"--sysfs-root", sysfs.root()});
        const CliRun run = runCli(with_root);
        EXPECT_EQ(run.status, 1) << args.front();
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "Не найдено ни одного устройства Pelorus (USB 2184:0011). \"pelorus-wifi ports --all\" покажет "
                  "все последовательные порты.\n");
    }
}

// Command lines that make no sense are refused before any port is opened.
TEST(Batch, WrongUsageTouchesNoDevice) {
    Tray tray({sim::Options{}, sim::Options{}});
    const std::string a = tray.ports[0], b = tray.ports[1];
    char target[256] = {};
    ASSERT_GT(::readlink(a.c_str(), target, sizeof target - 1), 0);
    ImageFile bin(imagePattern(100), "fw.bin");
    ImageFile text(imagePattern(100), "fw.txt");
    const struct {
        std::vector<std::string> args;
        std::string err_begins;
    } cases[] = {
        {{"flash", "--port", a, "--port", b, "--port", a, bin.path()},
         "pelorus-wifi flash: порт " + a + " указан дважды: у каждого устройства свой порт\n"},
        // The same device by its link and by the terminal it points at.
        {{"verify", "--port", a, "--port", target, bin.path()},
         "pelorus-wifi verify: порт " + std::string(target) + " указан дважды (он же " + a + ")"},
        {{"settings", "--port", b, "--port", b}, "pelorus-wifi settings: порт " + b + " указан дважды"},
        // Wrong usage is told before the file is looked for.
        {{"flash", "--port", a, "--port", a, "/nonexistent/fw.bin"}, "pelorus-wifi flash: порт " + a + " указан дважды"},
        {{"flash", "--all", "--port", a, bin.path()}, "pelorus-wifi flash: --all и --port вместе не указываются"},
        {{"flash", "--port", a, "--port", b, bin.path(), "--log", "-"}, "pelorus-wifi flash: --log - ведёт журнал обмена одного"},
        {{"flash", "--port", a, "--port", b, text.path()}, "pelorus-wifi flash: " + not_an_image_message(text.path())},
        {{"flash", "--port", a, "--port", b}, "pelorus-wifi flash: не указан файл образа"},
        {{"flash", "--port", a, "--port", "", bin.path()}, "pelorus-wifi flash: не указан порт (--port ПОРТ)"},
    };
    for (const auto& c : cases) {
        const CliRun run = runCli(c.args);
        EXPECT_EQ(run.status, 2) << c.args.front() << " " << run.err;
        EXPECT_TRUE(run.err.starts_with(c.err_begins)) << run.err;
        EXPECT_EQ(run.out, "");
    }
    for (const auto& device : tray.devices) EXPECT_TRUE(device->received().empty());
}

// On a terminal: one line per device, redrawn in place, then the summary,
// its long lines cut between words to the terminal's width.
TEST(Batch, TerminalRedrawsOneLinePerDevice) {
    sim::Options silent;
    silent.faults.silent_loader = true;
    Tray tray({sim::Options{}, sim::Options{}, silent});
    ImageFile bin(imagePattern(20000), "fw.bin");
    PtyPair terminal;
    struct winsize size{};
    size.ws_col = 100;
    size.ws_row = 40;
    ASSERT_EQ(::ioctl(terminal.masterFd(), TIOCSWINSZ, &size), 0);
    const int err_fd = ::open(terminal.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(err_fd, 0);
    // Read as it comes: a terminal's buffer is small and the display is redrawn often.
    std::string shown;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            const Bytes part = terminal.readAvailable(std::chrono::milliseconds(100));
            shown.append(part.begin(), part.end());
        }
    });
    CliSetup setup;
    setup.stderr_fd = err_fd;
    const CliRun run = runCli(tray.command("flash", {bin.path()}), setup);
    ::close(err_fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    done = true;
    reader.join();

    EXPECT_EQ(run.status, 1);
    std::erase(shown, '\r');  // the terminal turns each LF into CR LF
    EXPECT_NE(shown.find("\x1b[3A"), std::string::npos) << "never redrawn in place";
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NE(shown.find(tray.ports[i] + "  SN —  [####################] 100%  готово"), std::string::npos)
            << shown;
        EXPECT_NE(shown.find(tray.ports[i] + "  SN —  [#"), std::string::npos) << shown;
    }
    for (const std::string& port : tray.ports)
        EXPECT_EQ(shown.find(port + " (SN —): "), std::string::npos) << "state lines on a terminal";
    // The silent module's line never says it writes, whatever its bar.
    size_t silent_lines = 0;
    for (size_t at = shown.find(tray.ports[2] + "  SN —  ["); at != std::string::npos;
         at = shown.find(tray.ports[2] + "  SN —  [", at + 1)) {
        const std::string line = shown.substr(at, shown.find("\x1b[K", at) - at);
        EXPECT_TRUE(line.find("подключение") != std::string::npos || line.find("ошибка") != std::string::npos)
            << line;
        ++silent_lines;
    }
    EXPECT_GT(silent_lines, 2u);

    // The silent module's reason, in lines that end at a blank and fit.
    const std::string summary = summaryOf(shown);
    std::string rebuilt;
    std::istringstream lines(summary);
    const size_t column = tray.ports[2].size() + 2 + 14 + 2 + 5 + 2;
    bool in_reason = false;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LT(text_columns(line), 100u) << line;
        if (line.find("Модуль Wi-Fi не ответил") != std::string::npos) in_reason = true;
        if (!in_reason) continue;
        const std::string part = line.substr(column);
        EXPECT_NE(part.front(), ' ') << line;
        EXPECT_NE(part.back(), ' ') << line;
        rebuilt += (rebuilt.empty() ? "" : " ") + part;
    }
    EXPECT_EQ(rebuilt, kSilentModuleReason) << summary;
}

// Ctrl-C in a batch of given ports: the first lets the devices' work go on
// to its end, a second stops it at each device's next safe point and names
// the devices stopped; then the summary with what each copy holds, and a
// row "остановлено" in the record for each.
TEST(Batch, CtrlCTwiceStopsTheDevicesHalfWay) {
    sim::Options paced;
    paced.line_rate = 9600;
    Tray tray({paced, paced});
    ImageFile bin(imagePattern(4000), "fw.bin");
    GrowingFile err;
    CliSetup setup;
    setup.stderr_fd = err.fd();
    const std::string record = tempLog() + ".csv";
    CliProcess batch(tray.command("flash", {"--record", record, bin.path()}), setup);
    for (const std::string& port : tray.ports) ASSERT_TRUE(err.waitFor(port + " (SN —): запись")) << err.text();
    for (const ChildProcess& child : child_processes(batch.pid())) EXPECT_EQ(child.group, child.pid) << child.command;

    ::kill(batch.pid(), SIGINT);
    ASSERT_TRUE(err.waitFor("Ctrl-C: начатая работа на устройствах (2) идёт до конца. Ещё раз Ctrl-C — остановить и их.\n"))
        << err.text();
    ::kill(batch.pid(), SIGINT);
    const CliRun run = batch.waitAtMost(std::chrono::seconds(30));

    EXPECT_EQ(run.status, 1);
    const std::string text = err.text();
    EXPECT_NE(text.find("Ctrl-C: останавливаются, как только модуль допишет текущий блок: " + tray.ports[0] + " (SN —), " + tray.ports[1] +
                        " (SN —).\n"),
              std::string::npos)
        << text;
    const std::vector<std::string> words = {kStoppedFirstCopyPartly, kStoppedRepeat};
    EXPECT_EQ(summaryOf(text), expectedSummary(tray, {words, words}));
    for (const auto& device : tray.devices) {
        const Bytes flash = device->flash();
        EXPECT_FALSE(holds_both_copies(flash, imagePattern(4000)));
        // The second copy's place as it was (erased): the stop came in the first.
        EXPECT_TRUE(std::all_of(flash.begin() + 0x101000, flash.begin() + 0x101000 + 4000,
                                [](uint8_t b) { return b == 0xFF; }));
        EXPECT_EQ(device->countDeviceCommand("WRUN"), 1);
    }
    const std::string rows = read_file(record);
    for (const std::string& port : tray.ports)
        EXPECT_NE(rows.find(";" + port + ";;fw.bin;4000;"), std::string::npos) << rows;
    EXPECT_EQ(rows.find(";успешно;"), std::string::npos) << rows;
    EXPECT_NE(rows.find(std::string(";обычная;остановлено;\"") + kStoppedFirstCopyPartly + " " + kStoppedRepeat + "\";"),
              std::string::npos)
        << rows;
    ::unlink(record.c_str());
}

// One Ctrl-C: the batch goes on to its end and its summary.
TEST(Batch, CtrlCOnceLetsTheBatchEnd) {
    sim::Options paced;
    paced.line_rate = 9600;
    Tray tray({paced, sim::Options{}});
    const Bytes image = imagePattern(1500);
    ImageFile bin(image, "fw.bin");
    GrowingFile err;
    CliSetup setup;
    setup.stderr_fd = err.fd();
    CliProcess batch(tray.command("flash", {"--no-record", bin.path()}), setup);
    ASSERT_TRUE(err.waitFor(tray.ports[0] + " (SN —): запись")) << err.text();
    ::kill(batch.pid(), SIGINT);
    const CliRun run = batch.waitAtMost(std::chrono::seconds(60));

    EXPECT_EQ(run.status, 0) << err.text();
    EXPECT_EQ(summaryOf(err.text()), expectedSummary(tray, {{kSucceeded}, {kSucceeded}}));
    for (const auto& device : tray.devices) EXPECT_TRUE(holds_both_copies(device->flash(), image));
}

}  // namespace
