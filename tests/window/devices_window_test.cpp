// The several-devices window's flow against a tray of simulated devices,
// each updated by the real command line in a process of its own: the rows
// a technician reads, "Повторить" for the failed ones only, the main
// window's gate held while devices are updated or watched for, one record
// row per device update with its outcome, a record that cannot be written
// told once, and the replug rule of the watch.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "window/command_gate.h"
#include "window/devices_window.h"
#include "window/flash_record.h"
#include "devices_window_fixture.h"
#include "fake_sysfs.h"
#include "devices/device_arrivals.h"
#include "flash_copies.h"
#include "loader/flash_verify.h"
#include "sim/device.h"
#include "temp_file.h"
#include "texts/flash_texts.h"
#include "update/image_kind.h"
#include "test_window.h"

namespace {

TEST_F(DevicesWindowFlow, UpdatesEveryDeviceAtOnceAndRetriesTheFailedOneOnly) {
    Bench bench;
    sim::Options fine, silent;
    fine.fill_flash = 0x5A;
    silent.faults.silent_loader = true;
    const std::string first = bench.add(fine, "1024");
    const std::string faulty = bench.add(silent, "42");
    const std::string third = bench.add(fine, "7");
    side.ports = bench.items;
    const Bytes image = patternImage(6000);
    auto window = open(&record_);

    window->refresh();
    ASSERT_EQ(window->row_count(), 3u);
    EXPECT_EQ(window->row(1).port, faulty);
    EXPECT_EQ(window->row(1).serial, "42");
    EXPECT_EQ(window->row(1).state, kWaitingState);
    // Nothing starts before the file is chosen.
    EXPECT_FALSE(window->start_enabled());
    EXPECT_EQ(window->file_text(), kNoFileChosen);
    chooseImage(*window, image);
    EXPECT_EQ(window->file_text(), "fw.bin");
    EXPECT_TRUE(window->start_enabled());
    EXPECT_FALSE(window->retry_enabled());

    // Each device's process keeps its log beside the command's.
    side.log = ::testing::TempDir() + "pelorus-devwin-command-" + std::to_string(::getpid()) + ".log";
    window->start();
    // The main window waits while devices are updated, and this one stays.
    EXPECT_TRUE(gate.busy());
    EXPECT_FALSE(window->start_enabled());
    EXPECT_EQ(window->summary_text(), "");  // not while devices are at work
    ASSERT_TRUE(waitForEnd(*window));
    EXPECT_FALSE(gate.busy());

    const struct {
        size_t row;
        const char* state;
        std::string outcome;
        bool failed;
    } expected[] = {{0, "готово", kSucceeded, false}, {1, "ошибка", kSilentModule, true}, {2, "готово", kSucceeded, false}};
    for (const auto& e : expected) {
        const DeviceRowText row = window->row(e.row);
        EXPECT_EQ(row.state, e.state) << row.port;
        EXPECT_EQ(row.outcome, e.outcome) << row.port;
        EXPECT_EQ(row.failed, e.failed) << row.port;
        EXPECT_FALSE(row.time.empty()) << row.port;
    }
    EXPECT_EQ(window->row(0).percent, 100);
    EXPECT_TRUE(holds_both_copies(bench.devices[0]->flash(), image));
    EXPECT_TRUE(holds_both_copies(bench.devices[2]->flash(), image));
    EXPECT_TRUE(window->retry_enabled());
    EXPECT_EQ(window->summary_text(),
              "Успешно 2 из 3 устройств. Не прошито 1 — «Повторить» обновит снова только не прошитые.");
    for (const std::string& port : bench.links) {
        const std::string log = read_file(device_log_name(side.log, port));
        EXPECT_NE(log.find("setting port from  to " + port + "\r\n"), std::string::npos) << port << ": " << log;
        ::unlink(device_log_name(side.log, port).c_str());
    }

    // The faulty device is replaced; "Повторить" updates it alone.
    bench.replace(1, fine);
    const Bytes first_flash = bench.devices[0]->flash();
    window->retry();
    EXPECT_EQ(window->row(0).state, "готово");
    EXPECT_EQ(window->row(1).state, "подключение");
    ASSERT_TRUE(waitForEnd(*window));
    EXPECT_EQ(window->row(1).outcome, kSucceeded);
    EXPECT_TRUE(holds_both_copies(bench.devices[1]->flash(), image));
    EXPECT_EQ(bench.devices[0]->flash(), first_flash);
    EXPECT_FALSE(window->retry_enabled());
    EXPECT_EQ(window->summary_text(), "Успешно 3 из 3 устройств.");
    EXPECT_TRUE(side.messages.empty());

    // One row per update, written by the window's process, in the order
    // the updates ended (the failed one first: its module never answered).
    window.reset();  // what is queued is written
    std::vector<std::vector<std::string>> rows;
    for (const std::string& row : recordRows(record_path_)) rows.push_back(recordFields(row));
    ASSERT_EQ(rows.size(), 4u);
    std::sort(rows.begin(), rows.begin() + 3);
    // The whole reason, and nothing written to a module that never answered.
    const std::string silent_reason = "Ошибка при прошивке 0." + kSilentModule.substr(std::string("Ошибка при прошивке 0").size());
    std::vector<std::vector<std::string>> first_run = {{first, "1024", "обычная", "успешно", kSucceeded},
                                                       {faulty, "42", "ничего не записано", "ошибка", silent_reason},
                                                       {third, "7", "обычная", "успешно", kSucceeded}};
    std::sort(first_run.begin(), first_run.end());
    EXPECT_EQ(std::vector(rows.begin(), rows.begin() + 3), first_run);
    EXPECT_EQ(rows[3], (std::vector<std::string>{faulty, "42", "обычная", "успешно", kSucceeded}));
    for (const std::string& row : recordRows(record_path_)) EXPECT_EQ(imageFields(row), factsOf(image)) << row;
}

// Another command in the main window keeps "Начать" and the watch off; the
// gate held by this window keeps the main window's commands off.
TEST_F(DevicesWindowFlow, TheCommandGateIsSharedWithTheMainWindow) {
    FakeSysfs tree;
    auto window = open(nullptr);
    chooseImage(*window, patternImage(3000));
    EXPECT_FALSE(window->watch_enabled());  // nothing to follow yet
    std::string error;
    window->follow_arrivals(watch_device_arrivals({tree.root(), ""}, error));
    EXPECT_TRUE(window->watch_enabled());

    CommandGate::Claim main_command = gate.try_claim();
    const int changes = side.changes;
    EXPECT_FALSE(window->start_enabled());
    EXPECT_FALSE(window->watch_enabled());
    window->set_watch(true);
    EXPECT_FALSE(window->watching());
    main_command.release();
    EXPECT_GT(side.changes, changes);  // the window redraws its buttons
    EXPECT_TRUE(window->start_enabled());

    window->set_watch(true);
    EXPECT_TRUE(window->watching());
    EXPECT_FALSE(gate.try_claim());
    window->set_watch(false);
    EXPECT_FALSE(gate.busy());
}

// What may be used before anything ran: "Файл…" always, "Начать" with a
// file and the gate free, "Повторить" only after a failure, the box with a
// file, a source to follow and the gate free.
TEST_F(DevicesWindowFlow, WhatMayBeUsedBeforeAnUpdate) {
    const struct {
        bool file, other_command, source;
        bool start, watch;
    } cases[] = {
        {false, false, false, false, false}, {true, false, false, true, false}, {true, false, true, true, true},
        {true, true, true, false, false},    {false, false, true, false, false}, {true, true, false, false, false},
    };
    for (const auto& c : cases) {
        FakeSysfs tree;
        auto window = open(nullptr);
        if (c.file) chooseImage(*window, patternImage(100));
        std::string error;
        if (c.source) window->follow_arrivals(watch_device_arrivals({tree.root(), ""}, error));
        CommandGate::Claim other = c.other_command ? gate.try_claim() : CommandGate::Claim();
        const std::string title = std::string("file ") + (c.file ? "yes" : "no") + ", other command " +
                                  (c.other_command ? "yes" : "no") + ", source " + (c.source ? "yes" : "no");
        EXPECT_TRUE(window->choose_enabled()) << title;
        EXPECT_EQ(window->start_enabled(), c.start) << title;
        EXPECT_FALSE(window->retry_enabled()) << title;
        EXPECT_EQ(window->watch_enabled(), c.watch) << title;
        EXPECT_EQ(window->file_text(), c.file ? "fw.bin" : kNoFileChosen) << title;
    }
}

// "Файл…" takes only an image that is there: a name that is gone, a folder
// named like an image and a file of another kind are refused in the flash
// button's words and leave the file chosen before; an image in a Cyrillic
// folder, its extension in capitals, is taken.
TEST_F(DevicesWindowFlow, ChoosesOnlyAnImageThatIsThere) {
    auto window = open(nullptr);
    chooseImage(*window, patternImage(100));
    ASSERT_EQ(window->file_text(), "fw.bin");
    ASSERT_TRUE(side.messages.empty());
    TempFile inner(patternImage(10), "dir.bin/inner");
    const std::string folder = inner.path().substr(0, inner.path().rfind('/'));
    TempFile notes(patternImage(10), "notes.txt");
    const struct {
        const char* title;
        ChosenFile file;
        std::string message;
    } refused[] = {
        {"gone", {folder + "/gone.bin", "gone.bin"}, std::string(kFileNotFound) + "\ngone.bin"},
        {"folder", {folder, "dir.bin"}, std::string(kFileNotFound) + "\ndir.bin"},
        {"other kind", {notes.path(), "notes.txt"}, not_an_image_message("notes.txt")},
    };
    for (const auto& c : refused) {
        side.messages.clear();
        side.answer = c.file;
        window->choose_file();
        EXPECT_EQ(side.messages, std::vector<std::string>{c.message}) << c.title;
        EXPECT_EQ(window->file_text(), "fw.bin") << c.title;
    }
    TempFile cyrillic(patternImage(10), "Прошивки/ПРОШИВКА.BIN");
    side.messages.clear();
    side.answer = ChosenFile{cyrillic.path(), "ПРОШИВКА.BIN"};
    window->choose_file();
    EXPECT_TRUE(side.messages.empty()) << testing::PrintToString(side.messages);
    EXPECT_EQ(window->file_text(), "ПРОШИВКА.BIN");
    EXPECT_TRUE(window->start_enabled());
}

// While watching, a device that appears (in a sysfs tree the arrival source
// follows) is updated at once, and not again until it has been unplugged;
// a device that was never updated and goes away leaves the list.
TEST_F(DevicesWindowFlow, WatchUpdatesArrivalsOncePerPlugging) {
    FakeSysfs tree;
    const std::string folder = ::testing::TempDir() + "pelorus-devwin-dev-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    auto window = open(&record_);
    std::string error;
    window->follow_arrivals(watch_device_arrivals({tree.root(), folder}, error));
    ASSERT_EQ(error, "");
    const Bytes image = patternImage(2000);
    chooseImage(*window, image);
    side.log = ::testing::TempDir() + "pelorus-devwin-watch-" + std::to_string(::getpid()) + ".log";
    window->set_watch(true);
    const auto plug = [&](int line_rate = 0) {
        sim::Options options;
        options.line_rate = line_rate;
        options.link_path = folder + "/ttyACM0";
        auto device = std::make_unique<sim::Device>(options);
        device->start();
        tree.plugUsbPort("ttyACM0", "devices/usb1/1-1", "2184", "0011", "77");
        return device;
    };
    const auto unplug = [&](std::unique_ptr<sim::Device>& device) {
        tree.unplug("ttyACM0", "devices/usb1/1-1");
        device.reset();
        ::unlink((folder + "/ttyACM0").c_str());
    };

    auto device = plug();
    ASSERT_TRUE(side.pumpUntil([&] { return window->running(); }, std::chrono::seconds(10)));
    EXPECT_EQ(window->row(0).port, "ttyACM0");
    EXPECT_EQ(window->row(0).serial, "77");
    ASSERT_TRUE(waitForEnd(*window));
    EXPECT_EQ(window->row(0).outcome, kSucceeded);
    EXPECT_TRUE(holds_both_copies(device->flash(), image));
    EXPECT_TRUE(gate.busy());  // still watching

    // Seen again without having gone: not updated twice.
    window->device_appeared({DeviceArrival::Kind::Appeared, "ttyACM0", "77", folder + "/ttyACM0"});
    EXPECT_FALSE(window->running());
    unplug(device);
    side.pumpUntil([] { return false; }, std::chrono::seconds(1));  // the departure seen
    ASSERT_EQ(window->row_count(), 1u);
    EXPECT_EQ(window->row(0).outcome, kSucceeded);  // its outcome stays in view
    device = plug(9600);
    ASSERT_TRUE(side.pumpUntil([&] { return window->running(); }, std::chrono::seconds(10)));
    // The file replaced while the device is written: its row names what
    // the device got, not the file as it is when the update ends.
    ASSERT_TRUE(side.pumpUntil([&] { return window->row(0).state == "запись"; }, std::chrono::seconds(10)));
    {
        const Bytes next = patternImage(2500);
        std::ofstream replaced(side.answer->path, std::ios::binary | std::ios::trunc);
        replaced.write(reinterpret_cast<const char*>(next.data()), static_cast<std::streamsize>(next.size()));
    }
    ASSERT_TRUE(waitForEnd(*window));
    EXPECT_TRUE(holds_both_copies(device->flash(), image));
    // Both updates of the replugged device under one command log kept their own log.
    for (const std::string& name : {device_log_name(side.log, "ttyACM0"), device_log_name(side.log, "ttyACM0-2")}) {
        EXPECT_NE(read_file(name).find("setting port from  to "), std::string::npos) << name;
        ::unlink(name.c_str());
    }

    window->set_watch(false);
    EXPECT_FALSE(gate.busy());
    // Not watching: an arrival is listed, not updated; a departure unlisted.
    tree.plugUsbPort("ttyACM9", "devices/usb1/1-9", "2184", "0011", "9");
    ASSERT_TRUE(side.pumpUntil([&] { return window->row_count() == 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(window->row(1).state, kWaitingState);
    EXPECT_FALSE(window->running());
    tree.unplug("ttyACM9", "devices/usb1/1-9");
    ASSERT_TRUE(side.pumpUntil([&] { return window->row_count() == 1; }, std::chrono::seconds(10)));
    unplug(device);
    window.reset();
    const std::vector<std::string> rows = recordRows(record_path_);
    ASSERT_EQ(rows.size(), 2u);
    for (const std::string& row : rows) EXPECT_EQ(imageFields(row), factsOf(image)) << row;
    std::filesystem::remove_all(folder);
}

// A record that cannot be written, nor anything beside it, sends the rows
// to the record in the data folder: said once; every device is updated all
// the same, and each row is there.
TEST_F(DevicesWindowFlow, UnwritableRecordToldOnceUpdatesGoOn) {
    Bench bench;
    bench.add(sim::Options{}, "1");
    bench.add(sim::Options{}, "2");
    side.ports = bench.items;
    // The record's folder is a file: no row can be written there.
    TempFile blocker(Bytes{1}, "blocker");
    FlashRecord unwritable(blocker.path() + "/updates.csv", [] { return std::string(); });
    auto window = open(&unwritable);
    const Bytes image = patternImage(2000);
    chooseImage(*window, image);

    window->start();
    ASSERT_TRUE(waitForEnd(*window));
    // Both rows went elsewhere; what they posted is run, and one message came.
    ASSERT_TRUE(side.pumpUntil([&] { return !side.messages.empty(); }, std::chrono::seconds(10)));
    side.pumpUntil([] { return false; }, std::chrono::seconds(2));
    EXPECT_FALSE(window->retry_enabled());
    ASSERT_EQ(side.messages.size(), 1u);
    EXPECT_NE(side.messages[0].find("Строки идут в учёт прошивок в папке данных программы: " + default_record_path()),
              std::string::npos)
        << side.messages[0];
    EXPECT_TRUE(holds_both_copies(bench.devices[0]->flash(), image));
    EXPECT_TRUE(holds_both_copies(bench.devices[1]->flash(), image));
    window.reset();
    EXPECT_EQ(recordRows(default_record_path()).size(), 2u);
}

}  // namespace
