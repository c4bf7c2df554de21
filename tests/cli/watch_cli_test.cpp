// pelorus-wifi flash --watch against simulated devices plugged into and
// pulled out of a sysfs tree of the test's own while it runs: each updated
// as it comes, never twice without being plugged in again, a failed one not
// retried until then; Ctrl-C ends the waiting and lets the running updates
// end; every update a whole row in the record, also when the program is
// killed half-way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "devices/batch_texts.h"
#include "devices/replug_rule.h"
#include "cli_run.h"
#include "fake_sysfs.h"
#include "loader/flash_verify.h"
#include "pty_pair.h"
#include "record_rows.h"
#include "sim/device.h"
#include "temp_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A USB hub of the test's: a sysfs tree whose ports are simulated devices,
// opened through links in a device folder of the tree's own; and the
// standard error of the watch started on it, read as it grows.
class Hub {
public:
    Hub() { std::filesystem::create_directories(folder()); }
    std::string folder() const { return tree.root() + "/dev"; }

    sim::Device& plug(const std::string& port, const std::string& serial, sim::Options options = {}) {
        options.link_path = folder() + "/" + port;
        auto& device = devices[port] = std::make_unique<sim::Device>(options);
        device->start();
        tree.plugUsbPort(port, usbDevice(port), "2184", "0011", serial);
        return *device;
    }
    void unplug(const std::string& port) {
        tree.unplug(port, usbDevice(port));
        devices.erase(port);
    }

    // flash --watch on this hub, with `rest`; its standard error to `err`
    // unless another is given.
    std::unique_ptr<CliProcess> watch(const std::vector<std::string>& rest, int err_fd = -1) const {
        std::vector<std::string> args = {"flash", "--watch", "--sysfs-root", tree.root(), "--device-folder", folder()};
        args.insert(args.end(), rest.begin(), rest.end());
        CliSetup setup;
        setup.stderr_fd = err_fd >= 0 ? err_fd : err.fd();
        return std::make_unique<CliProcess>(args, setup);
    }

    FakeSysfs tree;
    GrowingFile err;
    std::map<std::string, std::unique_ptr<sim::Device>> devices;

private:
    static std::string usbDevice(const std::string& port) { return "devices/usb1/1-" + port; }
};

bool holdsBothCopies(const sim::Device& device, const Bytes& image) {
    const Bytes flash = device.flash();
    return std::equal(image.begin(), image.end(), flash.begin() + 0x001000) &&
           std::equal(image.begin(), image.end(), flash.begin() + 0x101000);
}

std::string md5Text(const Bytes& bytes) { return md5_text(md5_of(bytes.data(), bytes.size())); }

const char* const kSucceeded = "Прошивка завершена успешно";

// Rows `from` on, in port order (devices updated at once end in any order).
std::vector<Row> rowsFrom(const RecordFile& record, size_t from) {
    std::vector<Row> rows = rowsOf(read_file(record.path));
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min(from, rows.size())));
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST(Watch, UpdatesDevicesAsTheyComeOncePerPlugging) {
    Hub hub;
    const Bytes image = imagePattern(4000);
    ImageFile bin(image, "fw.bin");
    RecordFile record;
    const GrowingFile& err = hub.err;
    const auto row = [&](const std::string& port, const std::string& serial, const std::string& outcome,
                         const std::string& message) {
        return Row{port, serial, "fw.bin", "4000", md5Text(image), "обычная", outcome, message};
    };

    // There before the watch began: updated as well.
    sim::Device& first = hub.plug("ttyACM0", "1001");
    const std::string log = record.folder + "/flash.log";
    const std::unique_ptr<CliProcess> watch = hub.watch({"--record", record.path, "--log", log, bin.path()});
    ASSERT_TRUE(err.waitFor("ttyACM0 (SN 1001): готово: Прошивка завершена успешно\n")) << err.text();
    EXPECT_TRUE(err.text().starts_with(std::string(kWatchWaitingText) + "\n")) << err.text();
    EXPECT_TRUE(holdsBothCopies(first, image));
    EXPECT_EQ(rowsFrom(record, 0), (std::vector<Row>{row("ttyACM0", "1001", "успешно", kSucceeded)}));

    // Three at once: no serial number, one that fails, one pulled out half-way.
    sim::Options failing, pulled;
    failing.faults.error_on_block = 0;
    pulled.faults.hang_up_after_bytes = 3000;  // in the first copy
    hub.plug("ttyACM1", "");
    hub.plug("ttyACM2", "1003", failing);
    hub.plug("ttyACM3", "1004", pulled);
    ASSERT_TRUE(err.waitFor("ttyACM1 (SN —): готово")) << err.text();
    ASSERT_TRUE(err.waitFor("ttyACM2 (SN 1003): ошибка")) << err.text();
    ASSERT_TRUE(err.waitFor("ttyACM3 (SN 1004): ошибка")) << err.text();
    EXPECT_EQ(rowsFrom(record, 1), (std::vector<Row>{row("ttyACM1", "", "успешно", kSucceeded),
                                                     row("ttyACM2", "1003", "ошибка", "Ошибка при прошивке 0"),
                                                     row("ttyACM3", "1004", "ошибка", "Ошибка при прошивке 0")}));

    // Devices come and go around those still plugged in: none of them is
    // taken again, the failed one neither. A serial number that is no
    // number: named by its port.
    const int first_updates = first.countDeviceCommand("WPRG");
    const size_t failed_bytes = hub.devices["ttyACM2"]->received().size();
    hub.unplug("ttyACM3");
    hub.plug("ttyACM5", "A5XK");
    ASSERT_TRUE(err.waitFor("ttyACM5 (SN —): готово")) << err.text();
    hub.unplug("ttyACM5");
    // The one pulled out, plugged in again (on another port) and whole now.
    sim::Device& back = hub.plug("ttyACM6", "1004");
    ASSERT_TRUE(err.waitFor("ttyACM6 (SN 1004): готово")) << err.text();
    EXPECT_TRUE(holdsBothCopies(back, image));
    EXPECT_EQ(first.countDeviceCommand("WPRG"), first_updates);
    EXPECT_EQ(hub.devices["ttyACM2"]->received().size(), failed_bytes);
    // The failed one, replugged with the fault gone: taken again.
    hub.unplug("ttyACM2");
    sim::Device& mended = hub.plug("ttyACM2", "1003");
    ASSERT_TRUE(err.waitFor("ttyACM2 (SN 1003): готово")) << err.text();
    EXPECT_TRUE(holdsBothCopies(mended, image));
    // Each update of a port keeps its own log.
    EXPECT_NE(read_file(record.folder + "/flash-ttyACM2.log").find("Ошибка при прошивке 0"), std::string::npos);
    EXPECT_NE(read_file(record.folder + "/flash-ttyACM2-2.log").find(kSucceeded), std::string::npos);
    EXPECT_EQ(rowsFrom(record, 4), (std::vector<Row>{row("ttyACM2", "1003", "успешно", kSucceeded),
                                                     row("ttyACM5", "", "успешно", kSucceeded),
                                                     row("ttyACM6", "1004", "успешно", kSucceeded)}));

    ::kill(watch->pid(), SIGINT);
    const CliRun run = watch->waitAtMost(std::chrono::seconds(30));
    EXPECT_EQ(run.status, 1) << "two updates failed";
    const std::string text = err.text();
    EXPECT_NE(text.find("\nCtrl-C: ожидание устройств закончено.\n"), std::string::npos) << text;
    // Every update a row of the summary, in the order they began.
    const size_t summary = text.rfind("\nПорт ");
    ASSERT_NE(summary, std::string::npos) << text;
    std::vector<std::string> ports;
    for (size_t at = text.find('\n', summary + 1); at != std::string::npos && at + 1 < text.size();
         at = text.find('\n', at + 1))
        if (text.compare(at + 1, 3, "tty") == 0) ports.push_back(text.substr(at + 1, 7));
    const std::vector<std::string> began = {"ttyACM0", "ttyACM1", "ttyACM2", "ttyACM3", "ttyACM5", "ttyACM6", "ttyACM2"};
    std::vector<std::string> sorted_began = began, sorted_ports = ports;
    // The three plugged in together may start in any order.
    std::sort(sorted_began.begin() + 1, sorted_began.begin() + 4);
    std::sort(sorted_ports.begin() + 1, sorted_ports.begin() + std::min<std::ptrdiff_t>(4, ports.size()));
    EXPECT_EQ(sorted_ports, sorted_began) << text.substr(summary);
}

// The first Ctrl-C: no device is taken any more, the one at work goes on to
// its end, then the summary. The devices' processes are in groups of their
// own, so a terminal's Ctrl-C would not reach them.
TEST(Watch, CtrlCEndsTheWaitingAndLetsTheUpdateEnd) {
    Hub hub;
    const Bytes image = imagePattern(1500);
    ImageFile bin(image, "fw.bin");
    const GrowingFile& err = hub.err;
    sim::Options paced;
    paced.line_rate = 9600;
    sim::Device& device = hub.plug("ttyACM0", "7", paced);
    const std::unique_ptr<CliProcess> watch = hub.watch({"--no-record", bin.path()});
    ASSERT_TRUE(err.waitFor("ttyACM0 (SN 7): запись")) << err.text();
    const std::vector<ChildProcess> children = child_processes(watch->pid());
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].group, children[0].pid);

    ::kill(watch->pid(), SIGINT);
    ASSERT_TRUE(err.waitFor("Ctrl-C: новые устройства больше не принимаются, начатые обновления (1) идут до конца. "
                            "Ещё раз Ctrl-C — остановить и их.\n"))
        << err.text();
    sim::Device& late = hub.plug("ttyACM1", "8");
    const CliRun run = watch->waitAtMost(std::chrono::seconds(60));
    EXPECT_EQ(run.status, 0) << err.text();
    EXPECT_TRUE(holdsBothCopies(device, image));
    EXPECT_TRUE(late.received().empty());
    const std::string text = err.text();
    EXPECT_NE(text.find("\nПорт     Серийный номер  Время  Итог\nttyACM0  7               "), std::string::npos)
        << text;
    EXPECT_EQ(text.find("ttyACM1"), std::string::npos) << text;
}

// Killed half-way, the program leaves a record whose every row is whole:
// those of the devices that ended, none of the one at work.
TEST(Watch, RecordSurvivesTheProgramKilledHalfWay) {
    Hub hub;
    const Bytes image = imagePattern(3000);
    ImageFile bin(image, "fw.bin");
    RecordFile record;
    const GrowingFile& err = hub.err;
    sim::Options failing, paced;
    failing.faults.error_on_block = 1;
    paced.line_rate = 9600;
    hub.plug("ttyACM0", "1");
    hub.plug("ttyACM1", "2", failing);
    const std::unique_ptr<CliProcess> watch = hub.watch({"--record", record.path, bin.path()});
    ASSERT_TRUE(err.waitFor("ttyACM0 (SN 1): готово")) << err.text();
    ASSERT_TRUE(err.waitFor("ttyACM1 (SN 2): ошибка")) << err.text();
    hub.plug("ttyACM2", "3", paced);
    ASSERT_TRUE(err.waitFor("ttyACM2 (SN 3): запись")) << err.text();
    const std::vector<ChildProcess> children = child_processes(watch->pid());
    ::kill(watch->pid(), SIGKILL);
    watch->waitAtMost(std::chrono::seconds(10));
    // Its device's process is left without its parent: ended here.
    for (const ChildProcess& child : children) ::kill(child.pid, SIGKILL);

    const std::string text = read_file(record.path);
    std::vector<Row> rows = rowsOf(text);
    ASSERT_EQ(rows.size(), 2u) << text;
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows[0].port + rows[0].outcome, "ttyACM0успешно");
    EXPECT_EQ(rows[1].port + rows[1].outcome, "ttyACM1ошибка");
    EXPECT_TRUE(rows[1].message.starts_with("Ошибка при прошивке 0. ")) << rows[1].message;
}

// The image file replaced while the watch runs (a technician copies the
// next release over it): each row names what its device got, as its own
// process read it, not the file the watch began with.
TEST(Watch, AFileReplacedDuringAWatchIsRecordedAsEachDeviceGotIt) {
    Hub hub;
    const Bytes first_image = imagePattern(3000), second_image = imagePattern(5000);
    ImageFile bin(first_image, "fw.bin");
    RecordFile record;
    const GrowingFile& err = hub.err;
    sim::Device& first = hub.plug("ttyACM0", "1");
    const std::unique_ptr<CliProcess> watch = hub.watch({"--record", record.path, bin.path()});
    ASSERT_TRUE(err.waitFor("ttyACM0 (SN 1): готово")) << err.text();
    {
        std::ofstream replaced(bin.path(), std::ios::binary | std::ios::trunc);
        replaced.write(reinterpret_cast<const char*>(second_image.data()), static_cast<std::streamsize>(second_image.size()));
    }
    sim::Device& second = hub.plug("ttyACM1", "2");
    ASSERT_TRUE(err.waitFor("ttyACM1 (SN 2): готово")) << err.text();
    ::kill(watch->pid(), SIGINT);
    EXPECT_EQ(watch->waitAtMost(std::chrono::seconds(30)).status, 0) << err.text();
    EXPECT_TRUE(holdsBothCopies(first, first_image));
    EXPECT_TRUE(holdsBothCopies(second, second_image));
    EXPECT_EQ(rowsFrom(record, 0),
              (std::vector<Row>{{"ttyACM0", "1", "fw.bin", "3000", md5Text(first_image), "обычная", "успешно", kSucceeded},
                                {"ttyACM1", "2", "fw.bin", "5000", md5Text(second_image), "обычная", "успешно",
                                 kSucceeded}}));
}

TEST(Watch, WrongUsageRefused) {
    ImageFile bin(imagePattern(100), "fw.bin");
    const struct {
        std::vector<std::string> args;
        std::string err_begins;
    } cases[] = {
        {{"flash", "--watch", "--port", "ttyACM0", bin.path()},
         "pelorus-wifi flash: --watch не указывается вместе с --port или --all"},
        {{"flash", "--watch", "--all", bin.path()}, "pelorus-wifi flash: --watch не указывается вместе с --port или --all"},
        {{"flash", "--watch", bin.path(), "--log", "-"}, "pelorus-wifi flash: --log - ведёт журнал обмена одного"},
        {{"verify", "--watch", bin.path()}, "pelorus-wifi verify: неизвестный параметр --watch"},
    };
    for (const auto& c : cases) {
        const CliRun run = runCli(c.args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_TRUE(run.err.starts_with(c.err_begins)) << run.err;
    }
}

// On a terminal: a line per update, redrawn while it works and left as it
// ended once it has, so a long watch redraws only the devices at work.
TEST(Watch, TerminalRedrawsOnlyTheUpdatesAtWork) {
    Hub hub;
    ImageFile bin(imagePattern(3000), "fw.bin");
    PtyPair terminal;
    const int err_fd = ::open(terminal.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(err_fd, 0);
    std::string shown;
    std::mutex shown_mutex;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            const Bytes part = terminal.readAvailable(std::chrono::milliseconds(100));
            std::lock_guard<std::mutex> lock(shown_mutex);
            shown.append(part.begin(), part.end());
        }
    });
    const auto waitShown = [&](const std::string& text) {
        for (int tries = 0; tries < 600; ++tries) {
            {
                std::lock_guard<std::mutex> lock(shown_mutex);
                if (shown.find(text) != std::string::npos) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    const std::unique_ptr<CliProcess> watch = hub.watch({"--no-record", bin.path()}, err_fd);
    hub.plug("ttyACM0", "1");
    const std::string first_done = "ttyACM0  SN 1  [####################] 100%  готово";
    EXPECT_TRUE(waitShown(first_done));
    hub.plug("ttyACM1", "2");
    EXPECT_TRUE(waitShown("ttyACM1  SN 2  [####################] 100%  готово"));
    ::kill(watch->pid(), SIGINT);
    const CliRun run = watch->waitAtMost(std::chrono::seconds(30));
    ::close(err_fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    done = true;
    reader.join();

    EXPECT_EQ(run.status, 0);
    // The first one's last line once, before the second one's lines began.
    const size_t first = shown.find(first_done);
    ASSERT_NE(first, std::string::npos) << shown;
    EXPECT_EQ(shown.find(first_done, first + 1), std::string::npos) << shown;
    EXPECT_GT(shown.find("ttyACM1  SN 2  ["), first) << shown;
    // One update at work at a time: never more than one line redrawn.
    EXPECT_NE(shown.find("\x1b[1A"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\x1b[2A"), std::string::npos) << shown;
}

// Ended from outside, by a service manager's SIGTERM or a closed terminal's
// SIGHUP: as the first Ctrl-C, the updates under way end and each leaves its
// row; a watch and a batch alike.
TEST(Watch, EndedFromOutsideLetsTheUpdatesEndWithTheirRows) {
    const struct {
        int signal;
        bool watch;
        const char* told;
    } cases[] = {
        {SIGTERM, true, "SIGTERM: новые устройства больше не принимаются, начатые обновления (1) идут до конца.\n"},
        {SIGHUP, true, "SIGHUP: новые устройства больше не принимаются, начатые обновления (1) идут до конца.\n"},
        {SIGTERM, false, "SIGTERM: начатая работа на устройствах (2) идёт до конца.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        Hub hub;
        const Bytes image = imagePattern(3000);
        ImageFile bin(image, "fw.bin");
        RecordFile record;
        sim::Options paced;
        paced.line_rate = 9600;
        std::vector<sim::Device*> devices = {&hub.plug("ttyACM0", "21", paced)};
        std::vector<Row> rows = {{"ttyACM0", "21", "fw.bin", "3000", md5Text(image), "обычная", "успешно", kSucceeded}};
        std::unique_ptr<CliProcess> run;
        std::string at_work = "ttyACM0 (SN 21): запись";
        if (c.watch) {
            run = hub.watch({"--record", record.path, bin.path()});
        } else {
            // Two ports given: the batch, each port by its path.
            devices.push_back(&hub.plug("ttyACM1", "22", paced));
            const std::string first = hub.folder() + "/ttyACM0", second = hub.folder() + "/ttyACM1";
            rows = {{first, "", "fw.bin", "3000", md5Text(image), "обычная", "успешно", kSucceeded},
                    {second, "", "fw.bin", "3000", md5Text(image), "обычная", "успешно", kSucceeded}};
            at_work = second + " (SN —): запись";
            CliSetup setup;
            setup.stderr_fd = hub.err.fd();
            run = std::make_unique<CliProcess>(
                std::vector<std::string>{"flash", "--port", first, "--port", second, "--record", record.path, bin.path()},
                setup);
        }
        ASSERT_TRUE(hub.err.waitFor(at_work)) << hub.err.text();
        ::kill(run->pid(), c.signal);
        ASSERT_TRUE(hub.err.waitFor(c.told)) << hub.err.text();
        const CliRun ended = run->waitAtMost(std::chrono::seconds(60));
        EXPECT_EQ(ended.status, 0) << hub.err.text();
        for (const sim::Device* device : devices) EXPECT_TRUE(holdsBothCopies(*device, image));
        EXPECT_EQ(rowsFrom(record, 0), rows);
    }
}

// A device whose serial number this watch has updated already (another
// device with the same number, or one whose going was missed) is left out
// with a word on its line.
TEST(Watch, SerialNumberAlreadyUpdatedIsSkippedWithAWord) {
    Hub hub;
    ImageFile bin(imagePattern(2000), "fw.bin");
    const GrowingFile& err = hub.err;
    hub.plug("ttyACM0", "77");
    const std::unique_ptr<CliProcess> watch = hub.watch({"--no-record", bin.path()});
    ASSERT_TRUE(err.waitFor("ttyACM0 (SN 77): готово")) << err.text();
    sim::Device& twin = hub.plug("ttyACM1", "77");
    const std::string skipped =
        skipped_device_line({"ttyACM1", "77"}, skipped_text({ReplugVerdict::Kind::Updated, "ttyACM0"})) + "\n";
    EXPECT_EQ(skipped,
              "ttyACM1 (SN 77): пропущено. Устройство с этим серийным номером уже обновлялось в этом запуске "
              "(ttyACM0): снова — только после того, как его отключат и подключат.\n");
    ASSERT_TRUE(err.waitFor(skipped, std::chrono::seconds(10))) << err.text();
    ::kill(watch->pid(), SIGINT);
    const CliRun run = watch->waitAtMost(std::chrono::seconds(30));
    EXPECT_EQ(run.status, 0) << err.text();
    EXPECT_TRUE(twin.received().empty());
}

// Where device events cannot be seen (no udev daemon: a container, a
// minimal system) the watch says so at its start and what to do instead;
// the devices there already are updated all the same.
TEST(Watch, SaysAtTheStartWhenDevicesComingCannotBeSeen) {
    Hub hub;
    ImageFile bin(imagePattern(1000), "fw.bin");
    const GrowingFile& err = hub.err;
    hub.plug("ttyACM0", "5");
    const std::string control = hub.tree.root() + "/run/udev/control";
    const std::unique_ptr<CliProcess> watch = hub.watch({"--udev-control", control, "--no-record", bin.path()});
    ASSERT_TRUE(err.waitFor("ttyACM0 (SN 5): готово")) << err.text();
    EXPECT_TRUE(err.text().starts_with(std::string(kWatchWaitingText) + "\n" +
                                       watch_blind_text("служба udev не запущена (нет " + control + ")") + "\n"))
        << err.text();
    EXPECT_EQ(watch_blind_text("служба udev не запущена"),
              "Подключение устройств здесь не видно: служба udev не запущена. Обновятся только устройства, "
              "подключённые сейчас; остальные укажите сами: --port ПОРТ (можно несколько раз) или --all (все "
              "устройства из списка портов).");
    ::kill(watch->pid(), SIGINT);
    EXPECT_EQ(watch->waitAtMost(std::chrono::seconds(30)).status, 0);
}

}  // namespace
