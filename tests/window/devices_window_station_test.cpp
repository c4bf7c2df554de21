// The several-devices window left running at a service bench: closing it
// while its box is checked gives the main window's gate back; "Стоп" ends
// one device's update half-way and "Повторить" takes it again while the
// others still run; a device pulled out and plugged in again while its
// update runs is updated again, one with a serial number already updated is
// left out with the reason on its row; a typed port is a row of its own;
// a watch that cannot see devices come says so; the summary and the refusal
// count devices in Russian.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "loader/update_stop.h"
#include "devices_window_fixture.h"
#include "fake_sysfs.h"
#include "flash_copies.h"
#include "devices/device_arrivals.h"
#include "devices/device_process.h"
#include "devices/replug_rule.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// A tree the window's arrival source follows, its ports opened in a folder
// of its own.
class Hub {
public:
    Hub() { std::filesystem::create_directories(folder()); }
    ~Hub() { std::filesystem::remove_all(folder()); }
    std::string folder() const { return tree.root() + "/dev"; }
    std::unique_ptr<DeviceArrivals> source(const std::string& udev_control = "") const {
        std::string error;
        auto arrivals = watch_device_arrivals({tree.root(), folder(), udev_control}, error);
        EXPECT_EQ(error, "");
        return arrivals;
    }
    std::unique_ptr<sim::Device> plug(const std::string& port, const std::string& serial, sim::Options options = {}) {
        options.link_path = folder() + "/" + port;
        auto device = std::make_unique<sim::Device>(options);
        device->start();
        tree.plugUsbPort(port, "devices/usb1/1-" + port, "2184", "0011", serial);
        return device;
    }
    void unplug(const std::string& port) { tree.unplug(port, "devices/usb1/1-" + port); }

    FakeSysfs tree;
};

sim::Options paced() {
    sim::Options options;
    options.line_rate = 9600;
    return options;
}

TEST_F(DevicesWindowFlow, ClosingEndsTheWatchAndGivesTheGateBack) {
    Hub hub;
    auto window = open(&record_);
    window->follow_arrivals(hub.source());
    chooseImage(*window, patternImage(3000));
    window->set_watch(true);
    ASSERT_TRUE(gate.busy());

    // Watching, nothing at work: the window closes, the watch ends, said.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(side.messages, std::vector<std::string>{kWatchEndedByClosing});
    EXPECT_FALSE(window->watching());
    EXPECT_FALSE(gate.busy());

    // Watching with a device at work: refused, with what to do; the watch
    // ends all the same, and the gate comes back with the update's end.
    side.messages.clear();
    window->set_watch(true);
    auto device = hub.plug("ttyACM0", "11", paced());
    ASSERT_TRUE(side.pumpUntil([&] { return window->running(); }, 10s));
    EXPECT_FALSE(window->close());
    EXPECT_EQ(side.messages, std::vector<std::string>{std::string(kWatchEndedByClosing) + " " +
                                                      devices_close_refusal(1)});
    EXPECT_FALSE(window->watching());
    EXPECT_TRUE(gate.busy());
    ASSERT_TRUE(waitForEnd(*window));
    EXPECT_FALSE(gate.busy());
    side.messages.clear();
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(side.messages.empty());
    hub.unplug("ttyACM0");
}

// The arrival source breaking down ends the watch: said, the gate back.
TEST_F(DevicesWindowFlow, BrokenArrivalSourceEndsTheWatch) {
    Hub hub;
    auto window = open(nullptr);
    window->follow_arrivals(hub.source());
    chooseImage(*window, patternImage(1000));
    window->set_watch(true);
    ASSERT_TRUE(gate.busy());
    std::filesystem::remove_all(hub.tree.root() + "/class/tty");
    ASSERT_TRUE(side.pumpUntil([&] { return !window->watching(); }, 10s));
    EXPECT_FALSE(gate.busy());
    EXPECT_FALSE(window->watch_enabled());
    ASSERT_EQ(side.messages.size(), 1u);
    EXPECT_EQ(side.messages[0], watch_broken_text("Папка " + hub.tree.root() + "/class/tty удалена"));
}

// "Стоп" stops its own device at its next safe point through the stop
// channel; the row says what each copy holds, is no failure, and may go
// again at once, while the other device is still written.
TEST_F(DevicesWindowFlow, StopEndsOneDeviceAndRetryTakesItWhileTheOtherRuns) {
    Bench bench;
    bench.add(paced(), "1");
    bench.add(paced(), "2");
    side.ports = bench.items;
    const Bytes image = patternImage(3000);
    auto window = open(&record_);
    chooseImage(*window, image);
    window->start();
    ASSERT_TRUE(side.pumpUntil([&] { return window->row(0).state == "запись"; }, 30s));
    EXPECT_TRUE(window->row(0).stoppable);

    window->stop(0);
    EXPECT_FALSE(window->row(0).stoppable);  // asked once
    ASSERT_TRUE(side.pumpUntil([&] { return window->row(0).state == "остановлено"; }, 30s));
    ASSERT_TRUE(window->running()) << "the other device ended too soon for this test";
    const DeviceRowText stopped = window->row(0);
    EXPECT_FALSE(stopped.failed);
    EXPECT_EQ(stopped.outcome, std::string(kStoppedFirstCopyPartly) + " " + kStoppedRepeat);
    const Bytes flash = bench.devices[0]->flash();
    EXPECT_FALSE(holds_both_copies(flash, image));
    EXPECT_TRUE(std::all_of(flash.begin() + 0x101000, flash.begin() + 0x101000 + image.size(),
                            [](uint8_t b) { return b == 0xFF; }))
        << "second copy touched";
    EXPECT_EQ(bench.devices[0]->countDeviceCommand("WRUN"), 1);
    // Its own update has ended: it may go again now.
    EXPECT_TRUE(window->retry_enabled());
    EXPECT_EQ(window->summary_text(), "");
    window->retry();
    EXPECT_EQ(window->row(0).state, "подключение");
    ASSERT_TRUE(waitForEnd(*window));
    EXPECT_EQ(window->row(0).outcome, kSucceeded);
    EXPECT_EQ(window->row(1).outcome, kSucceeded);
    EXPECT_TRUE(holds_both_copies(bench.devices[0]->flash(), image));
    EXPECT_TRUE(holds_both_copies(bench.devices[1]->flash(), image));
    EXPECT_EQ(window->summary_text(), "Успешно 2 из 2 устройств.");

    window.reset();
    std::vector<std::vector<std::string>> rows;
    for (const std::string& row : recordRows(record_path_)) rows.push_back(recordFields(row));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][3], "остановлено");  // the stopped one ended first
    EXPECT_EQ(rows[0][0], bench.links[0]);
}

// Pulled out and plugged in again while its update ran (the technician
// reseated it): updated again once that update has ended, as the command
// line's watch does.
TEST_F(DevicesWindowFlow, DeviceReseatedWhileItsUpdateRunsIsUpdatedAgain) {
    Hub hub;
    auto window = open(nullptr);
    window->follow_arrivals(hub.source());
    const Bytes image = patternImage(3000);
    chooseImage(*window, image);
    side.log = ::testing::TempDir() + "pelorus-devwin-reseat-" + std::to_string(::getpid()) + ".log";
    window->set_watch(true);
    auto device = hub.plug("ttyACM0", "5", paced());
    ASSERT_TRUE(side.pumpUntil([&] { return window->running(); }, 10s));
    const int starts = device->countDeviceCommand("WPRG");

    hub.unplug("ttyACM0");
    hub.tree.plugUsbPort("ttyACM0", "devices/usb1/1-ttyACM0", "2184", "0011", "5");
    side.pumpUntil([] { return false; }, 1s);  // both seen
    ASSERT_TRUE(window->running()) << "the update ended before the device was seen again";
    ASSERT_TRUE(side.pumpUntil([&] { return device->countDeviceCommand("WPRG") > starts; }, 60s))
        << "not updated again after its update ended";
    ASSERT_TRUE(waitForEnd(*window));
    EXPECT_EQ(window->row(0).outcome, kSucceeded);
    for (const std::string& name : {device_log_name(side.log, "ttyACM0"), device_log_name(side.log, "ttyACM0-2")}) {
        EXPECT_NE(read_file(name).find("setting port from  to "), std::string::npos) << name;
        ::unlink(name.c_str());
    }
    window->set_watch(false);
    hub.unplug("ttyACM0");
}

// Another device put on the port while its update runs (the technician
// swapped it): the update under way keeps its device in its row and its
// record, and the new device is updated next, under its own number.
TEST_F(DevicesWindowFlow, DeviceSwappedDuringAnUpdateIsUpdatedUnderItsOwnNumber) {
    Hub hub;
    auto window = open(&record_);
    window->follow_arrivals(hub.source());
    const Bytes image = patternImage(3000);
    chooseImage(*window, image);
    window->set_watch(true);
    auto first = hub.plug("ttyACM0", "41", paced());
    ASSERT_TRUE(side.pumpUntil([&] { return window->row_count() == 1 && window->row(0).state == "запись"; }, 30s));
    first->hangUp();
    hub.unplug("ttyACM0");
    auto second = hub.plug("ttyACM0", "42");
    ASSERT_TRUE(side.pumpUntil([&] { return second->countDeviceCommand("WPRG") > 0; }, 30s));
    ASSERT_TRUE(waitForEnd(*window));
    EXPECT_EQ(window->row(0).serial, "42");
    EXPECT_EQ(window->row(0).outcome, kSucceeded);
    EXPECT_TRUE(holds_both_copies(second->flash(), image));
    window->set_watch(false);
    window.reset();
    std::vector<std::vector<std::string>> rows;
    for (const std::string& row : recordRows(record_path_)) rows.push_back(recordFields(row));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1] + " " + rows[0][3], "41 ошибка");
    EXPECT_EQ(rows[1][1] + " " + rows[1][3], "42 успешно");
    hub.unplug("ttyACM0");
}

// A second device with a serial number already updated in this watch is
// left out, and its row says why.
TEST_F(DevicesWindowFlow, SerialNumberAlreadyUpdatedIsSkippedWithTheReason) {
    Hub hub;
    auto window = open(nullptr);
    window->follow_arrivals(hub.source());
    const Bytes image = patternImage(2000);
    chooseImage(*window, image);
    window->set_watch(true);
    auto first = hub.plug("ttyACM0", "77");
    ASSERT_TRUE(side.pumpUntil([&] { return window->running(); }, 10s));
    ASSERT_TRUE(waitForEnd(*window));
    auto twin = hub.plug("ttyACM1", "77");
    ASSERT_TRUE(side.pumpUntil([&] { return window->row_count() == 2; }, 10s));
    side.pumpUntil([] { return false; }, 1s);
    EXPECT_FALSE(window->running());
    const DeviceRowText skipped = window->row(1);
    EXPECT_EQ(skipped.port, "ttyACM1");
    EXPECT_EQ(skipped.state, kSkippedState);
    EXPECT_EQ(skipped.outcome, skipped_text({ReplugVerdict::Kind::Updated, "ttyACM0"}));
    EXPECT_EQ(twin->countDeviceCommand("WPRG"), 0);
    window->set_watch(false);
    hub.unplug("ttyACM1");
    hub.unplug("ttyACM0");
}

// A port the list does not show, typed as in the main window's port box:
// a row of its own that stays when the list is taken again, and updated.
TEST_F(DevicesWindowFlow, TypedPortIsARowOfItsOwn) {
    Bench bench;
    const std::string link = bench.add(sim::Options{}, "3");
    side.ports.clear();
    const Bytes image = patternImage(2000);
    auto window = open(nullptr);
    window->add_port("   ");
    EXPECT_EQ(side.messages, std::vector<std::string>{kNoPortTyped});
    window->add_port(link + " (sim)");
    ASSERT_EQ(window->row_count(), 1u);
    EXPECT_EQ(window->row(0).port, link);
    EXPECT_EQ(window->row(0).state, kWaitingState);
    window->refresh();
    ASSERT_EQ(window->row_count(), 1u);
    chooseImage(*window, image);
    window->start();
    ASSERT_TRUE(waitForEnd(*window));
    EXPECT_EQ(window->row(0).outcome, kSucceeded);
    EXPECT_TRUE(holds_both_copies(bench.devices[0]->flash(), image));
}

// No udev daemon (a container): the box cannot follow devices, and says so.
TEST_F(DevicesWindowFlow, WatchSaysWhenDevicesComingCannotBeSeen) {
    Hub hub;
    auto window = open(nullptr);
    const std::string control = hub.tree.root() + "/run/udev/control";
    window->follow_arrivals(hub.source(control));
    chooseImage(*window, patternImage(1000));
    EXPECT_FALSE(window->watch_enabled());
    EXPECT_EQ(window->watch_note(), "Подключение устройств здесь не видно: служба udev не запущена (нет " + control +
                                        "). Подключённые сейчас обновит «Начать», остальные — порт, добавленный в "
                                        "поле «Порт:».");
    window->set_watch(true);
    EXPECT_FALSE(window->watching());
    EXPECT_FALSE(gate.busy());
}

TEST(DevicesWindowTexts, CountsOfDevicesInRussian) {
    const struct {
        size_t succeeded, ended;
        const char* summary;
    } summaries[] = {
        {1, 1, "Успешно 1 из 1 устройства."},
        {2, 3, "Успешно 2 из 3 устройств. Не прошито 1 — «Повторить» обновит снова только не прошитые."},
        {5, 5, "Успешно 5 из 5 устройств."},
        {20, 21, "Успешно 20 из 21 устройства. Не прошито 1 — «Повторить» обновит снова только не прошитые."},
        {0, 2, "Успешно 0 из 2 устройств. Не прошито 2 — «Повторить» обновит снова только не прошитые."},
    };
    for (const auto& c : summaries) EXPECT_EQ(devices_summary_text(c.succeeded, c.ended), c.summary);
    EXPECT_EQ(devices_close_refusal(1),
              "Идёт прошивка 1 устройства: дождитесь её окончания или остановите кнопкой «Стоп» в строке устройства.");
    EXPECT_EQ(devices_close_refusal(3),
              "Идёт прошивка 3 устройств: дождитесь её окончания или остановите кнопкой «Стоп» в строке устройства.");
}

}  // namespace
