// pelorus-wifi-update.exe, the window for Windows, used under Wine as a
// person would use it: on an X server of its own (Xvfb) and a Wine prefix of
// its own whose windows live on Wine's virtual desktop, against the
// simulated device linked into the prefix as a COM port. The driver
// (driver/window_driver.cpp) types the port, clicks, presses F1 and F5,
// fills the open dialog and reads what the window shows: the message boxes'
// texts, the progress bar, the settings grid, the terminal's rows.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"
#include "log_file_parts.h"
#include "update/fast_update.h"
#include "terminal/terminal_texts.h"
#include "loader/flash_verify.h"
#include "rom_image.h"
#include "sim/device.h"
#include "sim/protocol.h"
#include "temp_file.h"
#include "wine_com_port.h"
#include "wine_registered_ports.h"
#include "wine_window.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

Bytes flashAt(const Bytes& flash, uint32_t offset, size_t size) {
    return Bytes(flash.begin() + offset, flash.begin() + offset + static_cast<long>(size));
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The newest of the window's command logs in the prefix, "" when none.
std::string newestCommandLog() {
    std::string newest;
    std::error_code error;
    for (const auto& user : std::filesystem::directory_iterator(winePrefix() + "/drive_c/users", error)) {
        const auto folder = user.path() / "AppData/Local/Pelorus Wi-Fi Firmware Update/logs";
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path().filename().string() > std::filesystem::path(newest).filename().string())
                newest = entry.path().string();
    }
    return newest;
}

// The record of updates in the user's local application data in the prefix.
std::string recordText() {
    std::error_code error;
    for (const auto& user : std::filesystem::directory_iterator(winePrefix() + "/drive_c/users", error)) {
        const auto record = user.path() / "AppData/Local/Pelorus Wi-Fi Firmware Update/updates.csv";
        if (std::filesystem::exists(record, error)) return slurp(record.string());
    }
    return "";
}

class WindowsWindow : public testing::Test {
protected:
    // One X server and one prefix for the suite: making a prefix takes seconds.
    static void SetUpTestSuite() { desktop_ = std::make_unique<WineDesktop>(PELORUS_WINDOW_WINE_PREFIX); }
    static void TearDownTestSuite() { desktop_.reset(); }

    static std::unique_ptr<WineDesktop> desktop_;
};

std::unique_ptr<WineDesktop> WindowsWindow::desktop_;

// Whether process `pid` holds the character device `device` open, found by
// the device's number: a pseudo-terminal's node goes from /dev/pts with its
// far end, while a holder keeps the line open. (Only the window's process
// is asked: other programs on the machine may get the number again.)
bool holds(int pid, dev_t device) {
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        struct stat info{};
        if (::stat(fd.path().c_str(), &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device) return true;
    }
    return false;
}

// A text as the driver prints it: a line end as \n.
std::string asPrinted(const std::string& text) {
    std::string printed;
    for (char c : text) printed += c == '\n' ? std::string("\\n") : std::string(1, c);
    return printed;
}

sim::Options fastLine() {
    sim::Options options;
    options.line_rate = 115200;
    return options;
}

// A raw image: both copies land, the bar moves and ends at 0, the success
// box is shown, and "WRUN" reaches the device twice. The window's message
// loop answers all through the update: a worker does the loader's waits.
TEST_F(WindowsWindow, RawUpdateWritesBothCopiesWhileTheWindowAnswers) {
    sim::Device device(fastLine());
    device.start();
    WineComPort com(device.slavePath(), winePrefix());
    const Bytes image = imagePattern(40000);
    ImageFile file(image, "Прошивки модуля/fw.bin");
    RunningWindow window;

    Seen seen = drive({"flash", com.name(), windowsPath(file.path())});
    ASSERT_EQ(seen.status, 0);
    EXPECT_EQ(seen.all("message"), std::vector<std::string>{"Прошивка завершена успешно"});
    EXPECT_GT(seen.number("max_progress"), 0);
    EXPECT_EQ(seen.one("final_progress"), "0");
    // The line beside the bar: the next update's way between commands, the
    // copy and the bar's percentage while it runs.
    const std::string normal = "Прошивка .bin: обычная · меню: правый щелчок по «Прошить»";
    EXPECT_EQ(seen.one("stage_before"), normal);
    const std::vector<std::string> stages = seen.all("stage");
    EXPECT_TRUE(std::any_of(stages.begin(), stages.end(), [](const std::string& s) { return s.starts_with("Копия 2 из 2 · "); }));
    EXPECT_EQ(seen.one("stage_after"), normal);
    const Bytes flash = device.flash();
    EXPECT_EQ(flashAt(flash, 0x001000, image.size()), image);
    EXPECT_EQ(flashAt(flash, 0x101000, image.size()), image);
    EXPECT_TRUE(device.waitUntil([&] { return device.countDeviceCommand("WRUN") == 2; }, 2s));
    // Blocked, the loop would have answered once or twice in the whole update.
    EXPECT_GE(seen.number("update_answers"), 20);
    // The command's log is a file in the user's local application data,
    // with the header and the outcome a technician sends.
    const std::string log = newestCommandLog();
    ASSERT_FALSE(log.empty());
    const LogFileParts parts = split_log_file(slurp(log));
    EXPECT_NE(parts.body.find("to flash at 0x00101000"), std::string::npos);
    EXPECT_NE(parts.header.find("# Порт: " + com.name() + "\r\n"), std::string::npos) << parts.header;
    EXPECT_NE(parts.header.find("# Образ: fw.bin, 40000 байт, MD5 "), std::string::npos) << parts.header;
    EXPECT_TRUE(parts.outcome.starts_with("# Итог: Прошивка завершена успешно\r\n")) << parts.outcome;
    std::printf("window's longest answer during the update: %.1f ms, %.2f of the 50 ms goal (%s answers)\n",
                seen.number("max_update_answer_ms"), seen.number("max_update_answer_ms") / 50.0,
                seen.one("update_answers").c_str());
}

// "Сохранить прошивку модуля…" in the flash button's menu: the first copy
// saved where the save dialog says, padded to its last sector; the bar moves
// and ends at 0, the stage line says it reads, the box what was saved.
TEST_F(WindowsWindow, SaveModuleFirmwareFromTheFlashMenu) {
    sim::Device device(fastLine());
    device.start();
    const Bytes image = imagePattern(30000);
    ASSERT_TRUE(device.writeFlash(0x001000, image));
    WineComPort com(device.slavePath(), winePrefix());
    ImageFile place(Bytes{}, "Копии/place");
    const std::string saved = (std::filesystem::path(place.path()).parent_path() / "модуль.bin").string();
    RunningWindow window;

    Seen seen = drive({"save-firmware", com.name(), windowsPath(saved)});
    ASSERT_EQ(seen.status, 0);
    Bytes expected = image;
    expected.resize(8 * 4096, 0xFF);
    const std::string bytes = slurp(saved);
    EXPECT_TRUE(Bytes(bytes.begin(), bytes.end()) == expected) << bytes.size();
    const std::vector<std::string> messages = seen.all("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("Прошивка модуля сохранена: первая копия в файле ")) << messages[0];
    EXPECT_NE(messages[0].find("(32768 байт, MD5 " + md5_text(md5_of(expected.data(), expected.size())) + ")"),
              std::string::npos)
        << messages[0];
    EXPECT_GT(seen.number("max_progress"), 0);
    EXPECT_EQ(seen.one("final_progress"), "0");
    const std::vector<std::string> stages = seen.all("stage");
    EXPECT_TRUE(std::any_of(stages.begin(), stages.end(),
                            [](const std::string& s) { return s.starts_with("Чтение копии из модуля · "); }));
    EXPECT_TRUE(device.waitUntil([&] { return device.mode() == sim::Mode::Firmware; }, 2s));
}

// The fast update chosen in the flash button's menu, as the registry keeps
// it for the user: a module that holds the image already is only checked,
// and nothing is written.
TEST_F(WindowsWindow, FastUpdateChosenInTheRegistryIsWhatTheButtonRuns) {
    CliSetup reg;
    reg.program = {PELORUS_WINE, "reg"};
    reg.env = wineEnv();
    const std::string key = "HKCU\\Software\\Pelorus\\pelorus-wifi-update";
    ASSERT_EQ(runCli({"add", key, "/v", "FastUpdate", "/t", "REG_DWORD", "/d", "1", "/f"}, reg).status, 0);
    struct Forget {
        const CliSetup& reg;
        const std::string& key;
        ~Forget() { runCli({"delete", key, "/f"}, reg); }
    } forget{reg, key};

    const Bytes image = imagePattern(20000);
    sim::Device device(fastLine());
    ASSERT_TRUE(device.writeFlash(0x001000, image));
    ASSERT_TRUE(device.writeFlash(0x101000, image));
    device.start();
    WineComPort com(device.slavePath(), winePrefix());
    ImageFile file(image, "fw.bin");
    RunningWindow window;

    Seen seen = drive({"flash", com.name(), windowsPath(file.path())});
    ASSERT_EQ(seen.status, 0);
    EXPECT_EQ(seen.all("message"),
              std::vector<std::string>{std::string(kRawUpdateSucceeded) + "\\n" + kFastUpdateNothingWritten});
    EXPECT_EQ(seen.one("final_progress"), "0");
    // The line beside the bar says the next update is the fast one, before and after.
    const std::string fast = "Прошивка .bin: быстрая · меню: правый щелчок по «Прошить»";
    EXPECT_EQ(seen.one("stage_before"), fast);
    const std::vector<std::string> stages = seen.all("stage");
    EXPECT_TRUE(std::any_of(stages.begin(), stages.end(),
                            [](const std::string& s) { return s.starts_with("Сравнение с тем, что хранит модуль…"); }));
    EXPECT_EQ(seen.one("stage_after"), fast);
    const auto requests = device.requests();
    EXPECT_TRUE(std::none_of(requests.begin(), requests.end(),
                             [](const auto& request) { return request.command == sim::FLASH_DOWNLOAD_DATA; }))
        << "a flash block was written";
}

// A packaged image: every block acknowledged, or the code of the block that
// was not, with its reason on the next line; the bar is back at 0. The
// button is pressed from the keyboard, Enter and then Space, the focus on it
// (given back to it after the first update).
TEST_F(WindowsWindow, PackagedUpdateShowsItsOutcome) {
    const struct {
        const char* name;
        const char* press;
        size_t payload;
        int no_ask_from_frame;
        std::string message;
        size_t blocks_kept;
    } cases[] = {
        {"all blocks", "enter", 262 * 3 + 100, -1, "Прошивка завершена успешно ", 4},
        {"a block unanswered", "space", 262 * 5, 3,
         "Ошибка прошивки...\\nERROR=13\\nУстройство не подтвердило блок пакета за 2 с: передача прервалась на "
         "середине. Не отключайте устройство, проверьте кабель USB и повторите прошивку сразу.",
         3},
    };
    RunningWindow window;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Options options = fastLine();
        options.faults.no_ask_from_frame = c.no_ask_from_frame;
        sim::Device device(options);
        device.start();
        WineComPort com(device.slavePath(), winePrefix());
        const Bytes leading = imagePattern(100);
        const Bytes contents = romImage(leading, imagePattern(c.payload));
        ImageFile file(contents, "fw.rom");

        Seen seen = drive({"flash", com.name(), windowsPath(file.path()), c.press});
        ASSERT_EQ(seen.status, 0);
        EXPECT_EQ(seen.all("message"), std::vector<std::string>{c.message});
        EXPECT_EQ(seen.one("final_progress"), "0");
        const Bytes region(contents.begin() + static_cast<long>(leading.size()), contents.end());
        const auto sent = romBlocks(region);
        EXPECT_EQ(device.packages(), decltype(sent)(sent.begin(), sent.begin() + static_cast<long>(c.blocks_kept)));
    }
}

// F5: the stored settings as rows of the settings window, which "Write"
// composes back into one JSON text; a value edited in place from the
// keyboard goes into it, quoted where JSON would not take it bare (011).
TEST_F(WindowsWindow, F5ShowsTheStoredSettings) {
    sim::Options options = fastLine();
    options.settings_json = R"({"ssid":"home","channel":6,"flag":true})";
    sim::Device device(options);
    device.start();
    WineComPort com(device.slavePath(), winePrefix());
    RunningWindow window;

    Seen seen = drive({"settings", com.name()});
    ASSERT_EQ(seen.status, 0);
    EXPECT_EQ(seen.one("rows"), "3");
    EXPECT_EQ(seen.all("message"), std::vector<std::string>{R"({"ssid":"home","channel":6,"flag":""})"});

    Seen edited = drive({"settings", com.name(), "1", "011"});
    ASSERT_EQ(edited.status, 0);
    EXPECT_EQ(edited.all("message"), std::vector<std::string>{R"({"ssid":"home","channel":"011","flag":""})"});
}

// F1: the terminal window shows the module's answers to the greeting and
// captures every received byte to diag.txt in the program's folder; keys
// typed there go to the device. Its scroll bars come only when it is made
// smaller than the view.
TEST_F(WindowsWindow, F1ShowsTheTerminalAndCapturesIt) {
    sim::Device device(fastLine());
    device.start();
    WineComPort com(device.slavePath(), winePrefix());
    RunningWindow window;

    Seen seen = drive({"terminal", com.name(), "3000", "ab"});
    ASSERT_EQ(seen.status, 0);
    EXPECT_EQ(seen.all("message"), std::vector<std::string>{});
    EXPECT_EQ(seen.all("row"), (std::vector<std::string>{"TST OK", "TST OK"}));
    EXPECT_EQ(seen.one("scroll_bars"), "none");
    EXPECT_EQ(seen.one("small_scroll_bars"), "horizontal vertical");
    EXPECT_EQ(slurp(window.folder() + "/diag.txt"), "TST OK\r\nTST OK\r\n");
    // The greeting as the line carried it, then the keys.
    const Bytes received = device.received();
    EXPECT_EQ(std::string(received.begin(), received.end()), "WRUNTST\r\nTST\r\nab\r\n");
}

// The terminal's device pulled out while nothing runs, and while F5 reads a
// second device: the window lets the dead port go at once either way, and
// says so once (after the readout, which goes on undisturbed); keys typed
// then are taken by no one.
TEST_F(WindowsWindow, AnUnpluggedTerminalClosesItsPortAndSaysSoOnce) {
    for (const bool during_readout : {false, true}) {
        SCOPED_TRACE(during_readout ? "during F5 on another device" : "nothing running");
        sim::Options options = fastLine();
        // Unplugged right after the greeting, or by the test during F5.
        options.faults.hang_up_after_bytes = during_readout ? -1 : 14;
        sim::Device device(options);
        device.start();
        WineComPort com(device.slavePath(), winePrefix());
        struct stat line{};
        ASSERT_EQ(::stat(device.slavePath().c_str(), &line), 0);
        sim::Options other_options = fastLine();
        other_options.settings_json = R"({"ssid":"home"})";
        other_options.faults.response_delay_ms = 300;
        sim::Device other(other_options);
        other.start();
        WineComPort other_com(other.slavePath(), winePrefix());
        RunningWindow window;

        bool held_during_readout = true;
        std::thread unplug;
        if (during_readout) {
            unplug = std::thread([&] {
                if (!other.waitUntil([&] { return !other.requests().empty(); }, 60s)) return;
                device.hangUp();
                std::this_thread::sleep_for(1s);
                held_during_readout = holds(window.pid(), line.st_rdev);
                EXPECT_FALSE(other.requests().empty());
            });
        }
        Seen seen = drive(during_readout ? std::vector<std::string>{"unplug", com.name(), "3000", other_com.name()}
                                         : std::vector<std::string>{"unplug", com.name(), "5000"});
        if (unplug.joinable()) unplug.join();
        ASSERT_EQ(seen.status, 0);
        ASSERT_TRUE(device.hungUp());
        std::vector<std::string> messages = seen.all("message");
        for (const std::string& later : seen.all("later_message")) messages.push_back(later);
        EXPECT_EQ(messages, std::vector<std::string>{asPrinted(terminal_device_lost_text(com.name()))});
        EXPECT_EQ(seen.one("terminal_shown"), "yes") << "what the terminal showed stays readable";
        if (during_readout) {
            EXPECT_FALSE(held_during_readout) << "the dead port stayed open during the readout";
            EXPECT_EQ(seen.one("settings_shown"), "yes") << "the readout was broken into";
        }
        EXPECT_FALSE(holds(window.pid(), line.st_rdev)) << "the dead port stayed open";
    }
}

// "Прошить все подключённые…" opens the several-devices window: nothing to
// start before a file is chosen; with a file, "Начать" looks for the devices
// (Wine announces none) and says so; closing it only hides it.
TEST_F(WindowsWindow, DevicesWindowFromTheFlashMenu) {
    RunningWindow window;
    ImageFile file(imagePattern(3000), "fw.bin");
    Seen seen = drive({"devices", windowsPath(file.path())});
    ASSERT_EQ(seen.status, 0) << seen.one("error");
    EXPECT_EQ(seen.one("title"), "Прошивка всех подключённых устройств");
    EXPECT_EQ(seen.one("rows"), "0");
    EXPECT_EQ(seen.all("start_enabled"), (std::vector<std::string>{"no", "yes"}));
    EXPECT_EQ(seen.one("watch_enabled"), "no");
    EXPECT_EQ(seen.one("file"), windowsPath(file.path()));
    EXPECT_EQ(seen.one("message"),
              "Не найдено ни одного устройства Pelorus (USB 2184:0011): подключите устройства и нажмите «Начать» снова.");
    EXPECT_EQ(seen.one("hidden"), "yes");
}

// "Прошить все подключённые…" with three devices as Windows' device
// installation services list them, on three simulators linked as COM ports,
// one of them with a silent module: "Начать" updates them all at once, each
// by the command line beside the window's program, while the flash button
// waits; each row tells its outcome, and "Повторить", once the faulty device
// is swapped for a good one on the same port, updates that one alone. Every
// update leaves its row in the record.
TEST_F(WindowsWindow, DevicesWindowUpdatesTheListedDevicesAndRetriesTheFailedOne) {
    sim::Options silent = fastLine();
    silent.faults.silent_loader = true;
    sim::Device first(fastLine()), second(fastLine());
    auto faulty = std::make_unique<sim::Device>(silent);
    first.start();
    second.start();
    faulty->start();
    WineComPort com_a(first.slavePath(), winePrefix()), com_b(second.slavePath(), winePrefix()),
        com_c(faulty->slavePath(), winePrefix());
    CliSetup reg;
    reg.program = {PELORUS_WINE, "reg"};
    reg.env = wineEnv();
    WineRegisteredPorts registered({WineRegisteredPorts::pelorus("301", com_a.name()),
                                    WineRegisteredPorts::pelorus("302", com_b.name()),
                                    WineRegisteredPorts::pelorus("303", com_c.name())},
                                   reg);
    const Bytes image = imagePattern(5000);
    ImageFile file(image, "fw.bin");
    const std::string record_before = recordText();
    RunningWindow window(RunningWindow::Layout::WithCommandLine);

    const std::string succeeded = "готово | Прошивка завершена успешно";
    const std::string silent_outcome =
        "ошибка | Ошибка при прошивке 0 Модуль Wi-Fi не ответил на подключение: устройство на связи, но модуль "
        "молчит. Отключите устройство от USB, подключите снова и повторите; если не поможет, модуль не установлен "
        "или неисправен.";
    Seen seen = drive({"devices-start", windowsPath(file.path())});
    ASSERT_EQ(seen.status, 0) << seen.one("error");
    EXPECT_EQ(seen.all("listed"), (std::vector<std::string>{com_a.name() + " | 301 | ожидание",
                                                           com_b.name() + " | 302 | ожидание",
                                                           com_c.name() + " | 303 | ожидание"}));
    EXPECT_EQ(seen.all("message"), std::vector<std::string>{});
    EXPECT_EQ(seen.one("main_button_during"), "no") << "the flash button could be used during the updates";
    EXPECT_EQ(seen.all("row"), (std::vector<std::string>{com_a.name() + " | 301 | " + succeeded,
                                                        com_b.name() + " | 302 | " + succeeded,
                                                        com_c.name() + " | 303 | " + silent_outcome}));
    EXPECT_EQ(seen.one("retry_enabled"), "yes");
    // Each row went through what its process said: connecting first, then
    // writing for the good ones, to its end.
    const struct {
        const WineComPort& com;
        bool written;
        const char* last;
    } courses[] = {{com_a, true, "готово"}, {com_b, true, "готово"}, {com_c, false, "ошибка"}};
    const std::vector<std::string> states = seen.all("states");
    ASSERT_EQ(states.size(), std::size(courses));
    for (size_t at = 0; at < states.size(); ++at) {
        const std::string& course = states[at];
        EXPECT_TRUE(course.starts_with(courses[at].com.name() + ": подключение > ")) << course;
        EXPECT_TRUE(course.ends_with(std::string(" > ") + courses[at].last)) << course;
        EXPECT_EQ(course.find(" > запись > ") != std::string::npos, courses[at].written) << course;
    }
    for (const sim::Device* device : {&first, &second}) {
        EXPECT_EQ(flashAt(device->flash(), 0x001000, image.size()), image);
        EXPECT_EQ(flashAt(device->flash(), 0x101000, image.size()), image);
    }
    const int first_starts = first.countDeviceCommand("WPRG"), second_starts = second.countDeviceCommand("WPRG");

    // The faulty device swapped for a good one on the same port.
    sim::Device mended(fastLine());
    mended.start();
    com_c.retarget(mended.slavePath());
    faulty.reset();
    Seen retried = drive({"devices-retry"});
    ASSERT_EQ(retried.status, 0) << retried.one("error");
    EXPECT_EQ(retried.all("message"), std::vector<std::string>{});
    EXPECT_EQ(retried.all("row"), (std::vector<std::string>{com_a.name() + " | 301 | " + succeeded,
                                                           com_b.name() + " | 302 | " + succeeded,
                                                           com_c.name() + " | 303 | " + succeeded}));
    EXPECT_EQ(retried.one("retry_enabled"), "no");
    const std::vector<std::string> retried_states = retried.all("states");
    ASSERT_EQ(retried_states.size(), 3u);
    EXPECT_EQ(retried_states[0], com_a.name() + ": готово");
    EXPECT_EQ(retried_states[1], com_b.name() + ": готово");
    EXPECT_TRUE(retried_states[2].starts_with(com_c.name() + ": подключение > ")) << retried_states[2];
    EXPECT_EQ(flashAt(mended.flash(), 0x001000, image.size()), image);
    EXPECT_EQ(flashAt(mended.flash(), 0x101000, image.size()), image);
    EXPECT_EQ(first.countDeviceCommand("WPRG"), first_starts) << "a device that was done was updated again";
    EXPECT_EQ(second.countDeviceCommand("WPRG"), second_starts) << "a device that was done was updated again";

    // Each device's process kept its log beside the window's command logs,
    // its port in the name.
    const std::string logs = std::filesystem::path(newestCommandLog()).parent_path().string();
    for (const WineComPort* com : {&com_a, &com_b, &com_c}) {
        bool kept = false;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(logs, error))
            kept = kept || entry.path().filename().string().ends_with("-" + com->name() + ".log");
        EXPECT_TRUE(kept) << com->name() << " in " << logs;
    }

    // The record: the window's process writes a row per update, after the
    // update has ended: the three, then the retry.
    const auto row = [&](const WineComPort& com, const std::string& serial, const std::string& outcome) {
        return ";" + com.name() + ";" + serial + ";fw.bin;5000;" + md5_text(md5_of(image.data(), image.size())) + ";" +
               outcome;
    };
    const std::string done = "обычная;успешно;Прошивка завершена успешно;";
    // The silent module got nothing; its row tells the whole reason.
    const std::string rows[] = {
        row(com_a, "301", done), row(com_b, "302", done),
        row(com_c, "303", "ничего не записано;ошибка;\"Ошибка при прошивке 0. Модуль Wi-Fi не ответил на подключение"),
        row(com_c, "303", done)};
    std::string added;
    for (int wait = 0; wait < 100; ++wait, std::this_thread::sleep_for(100ms)) {
        const std::string now = recordText();
        added = now.starts_with(record_before) ? now.substr(record_before.size()) : now;
        if (added.find(rows[3]) != std::string::npos) break;
    }
    for (const std::string& expected : rows) EXPECT_NE(added.find(expected), std::string::npos) << expected << "\n" << added;
    EXPECT_LT(added.find(rows[2]), added.find(rows[3])) << added;
    for (const WineComPort* done_first : {&com_a, &com_b})
        EXPECT_EQ(added.find(";" + done_first->name() + ";"), added.rfind(";" + done_first->name() + ";"))
            << "two rows for " << done_first->name() << "\n" << added;
}

// A module that never answers, a port that is not there and no port at all:
// the texts the user is given, and nothing written.
TEST_F(WindowsWindow, SilentModuleAndAbsentPortAreTold) {
    sim::Options options = fastLine();
    options.faults.silent_loader = true;
    sim::Device device(options);
    device.start();
    WineComPort com(device.slavePath(), winePrefix());
    ImageFile file(imagePattern(3000), "fw.bin");
    RunningWindow window;

    Seen silent = drive({"flash", com.name(), windowsPath(file.path())});
    ASSERT_EQ(silent.status, 0);
    EXPECT_EQ(silent.all("message"),
              std::vector<std::string>{"Ошибка при прошивке 0\\nМодуль Wi-Fi не ответил на подключение: устройство на "
                                       "связи, но модуль молчит. Отключите устройство от USB, подключите снова и "
                                       "повторите; если не поможет, модуль не установлен или неисправен."});
    EXPECT_EQ(flashAt(device.flash(), 0x001000, 4096), Bytes(4096, 0xFF));

    const std::string absent = "Порт COM255 не найден: устройство не подключено. Подключите устройство и выберите его "
                               "порт заново.";
    Seen check = drive({"check", "COM255"});
    EXPECT_EQ(check.all("message"),
              std::vector<std::string>{absent});
    Seen settings = drive({"settings", "COM255"});
    EXPECT_EQ(settings.all("message"),
              std::vector<std::string>{absent});

    // No port in the box: every command says none was chosen.
    const std::string none =
        "Порт не выбран: выберите порт устройства в списке «COM Порт:» или введите его имя, например COM3.";
    EXPECT_EQ(drive({"check", ""}).all("message"), std::vector<std::string>{none});
    EXPECT_EQ(drive({"settings", ""}).all("message"), std::vector<std::string>{none});
    EXPECT_EQ(drive({"terminal", "", "0"}).all("message"), std::vector<std::string>{none});
}

}  // namespace
