// The record of updates the windows keep, through the flash button's shared
// flow against the simulated device: a row for every update the button
// starts (a success, a package, a device pulled out, a serial component
// that throws), written as soon as the outcome is known (before the box
// that tells it, which waits for the user, and before the second "WRUN");
// a record that cannot be written now holds no update up: its rows wait,
// where they go is said once after the update; a record held while a
// window and two command lines write has every row once it is let go;
// "Открыть учёт прошивок" opens a copy.
#include "window/command_gate.h"
#include "window/flash_button.h"
#include "window/flash_record.h"
#include "window/record_copy.h"
#include "loader/flash_verify.h"
#include "loader/raw_update.h"
#include "sim/device.h"

#include "file_holder.h"
#include "rom_image.h"
#include "stdout_capture.h"
#include "temp_file.h"
#include "test_window.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;
using Texts = std::vector<std::string>;

std::string md5Text(const Bytes& bytes) { return md5_text(md5_of(bytes.data(), bytes.size())); }

std::vector<std::string> recordRows(const std::string& path) {
    std::string all = read_file(path);
    std::vector<std::string> rows;
    if (!all.starts_with(record_file_start())) return rows;
    all.erase(0, record_file_start().size());
    for (size_t end; (end = all.find("\r\n")) != std::string::npos; all.erase(0, end + 2)) rows.push_back(all.substr(0, end));
    return rows;
}

// A folder of its own for a record file, removed with all in it.
struct RecordFolder {
    RecordFolder() {
        char name[] = "/tmp/pelorus-window-record-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~RecordFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

class FlashRecordFlow : public testing::Test {
protected:
    void StartWith(sim::Options options = {}) {
        device = std::make_unique<sim::Device>(options);
        device->start();
        window.port = device->slavePath();
    }
    void Click(FlashRecord& record) {
        StdoutCapture quiet;
        run_flash_button(window, button, gate, &record);
    }

    std::unique_ptr<sim::Device> device;
    TestWindow window;
    TestFlashButton button{window};
    CommandGate gate;
    RecordFolder folder;
};

TEST_F(FlashRecordFlow, EveryUpdateGetsItsRow) {
    const std::string path = folder.path + "/updates.csv";
    FlashRecord record(path, [] { return std::string("1024"); });
    const Bytes image = patternImage(5000, 3);
    TempFile bin(image, "fw.bin");
    const Bytes rom = romImage({}, patternImage(262 * 2 + 10, 2));
    TempFile pack(rom, "pack.rom");
    const std::string bin_facts = "fw.bin;5000;" + md5Text(image);

    StartWith();
    const std::string first_port = window.port;
    button.answer = bin.path();
    Click(record);
    button.answer = pack.path();
    Click(record);
    sim::Options unplugged;
    unplugged.faults.hang_up_after_bytes = 8000;  // in the second copy
    StartWith(unplugged);
    button.answer = bin.path();
    Click(record);

    const std::vector<std::string> rows = recordRows(path);
    ASSERT_EQ(rows.size(), 3u) << path;
    const std::string expected[] = {
        ";" + first_port + ";1024;" + bin_facts + ";обычная;успешно;Прошивка завершена успешно;",
        ";" + first_port + ";1024;pack.rom;" + std::to_string(rom.size()) + ";" + md5Text(rom) +
            ";пакет;успешно;Прошивка завершена успешно ;",
        ";" + window.port + ";1024;" + bin_facts + ";обычная;ошибка;Ошибка при прошивке 1. Устройство на порту " +
            window.port + " отключилось.",
    };
    for (size_t i = 0; i < 3; ++i) EXPECT_NE(rows[i].find(expected[i]), std::string::npos) << rows[i];
    EXPECT_EQ(window.messages().size(), 3u) << "nothing but the updates' own messages";
}

TEST_F(FlashRecordFlow, AnUpdateEndedByAnErrorOfTheSerialComponentIsRecordedAsFailed) {
    const std::string path = folder.path + "/updates.csv";
    FlashRecord record(path, nullptr);
    const Bytes rom = romImage({}, patternImage(262 * 2 + 10, 2));
    TempFile pack(rom, "pack.rom");
    StartWith();
    button.answer = pack.path();
    button.link_throws = "Порт потерян\nвторая строка";
    EXPECT_THROW(Click(record), std::runtime_error);
    const std::vector<std::string> rows = recordRows(path);
    ASSERT_EQ(rows.size(), 1u) << path;
    // Thrown at the first exchange: nothing reached the device.
    EXPECT_NE(rows[0].find(";pack.rom;" + std::to_string(rom.size()) + ";" + md5Text(rom) +
                           ";ничего не записано;ошибка;Порт потерян. вторая строка;"),
              std::string::npos)
        << rows[0];
    // The gate is free again: the next click runs.
    button.link_throws.reset();
    Click(record);
    EXPECT_EQ(recordRows(path).size(), 2u);
}

// The row is in the record when the box that tells the outcome opens: the
// success box stands before the second "WRUN" and waits for the user, the
// row does not wait for it. A failure's the same.
TEST_F(FlashRecordFlow, TheRowIsWrittenWhenTheOutcomeIsKnown) {
    const std::string path = folder.path + "/updates.csv";
    FlashRecord record(path, nullptr);
    TempFile bin(patternImage(3000, 4), "fw.bin");
    button.answer = bin.path();
    std::vector<std::string> rows_at_box;
    std::vector<int> wrun_at_box;
    window.on_message = [&](const std::string&) {
        rows_at_box.push_back(recordRows(path).empty() ? "" : recordRows(path).back());
        wrun_at_box.push_back(device->countDeviceCommand("WRUN"));
    };
    StartWith();
    Click(record);
    sim::Options refusing;
    refusing.faults.error_on_block = 2;
    StartWith(refusing);
    Click(record);
    ASSERT_EQ(rows_at_box.size(), 2u);
    EXPECT_NE(rows_at_box[0].find(";обычная;успешно;Прошивка завершена успешно;"), std::string::npos) << rows_at_box[0];
    EXPECT_EQ(wrun_at_box[0], 1) << "the second WRUN follows the box";
    EXPECT_NE(rows_at_box[1].find(";обычная;ошибка;\"Ошибка при прошивке 0. Модуль Wi-Fi отказался записать блок "), std::string::npos) << rows_at_box[1];
}

// A record that cannot be written now (a folder where the file should be)
// holds no update up: no box comes before or during the update; after the
// first one, where the rows wait is said once; the rows are there.
TEST_F(FlashRecordFlow, ARecordThatCannotBeWrittenIsToldOnceAfterTheUpdate) {
    const std::string path = folder.path + "/updates.csv";
    std::filesystem::create_directories(path);
    FlashRecord record(path, nullptr);
    TempFile bin(patternImage(3000, 4), "fw.bin");
    button.answer = bin.path();
    std::vector<int> wrun_at_box;
    window.on_message = [&](const std::string&) { wrun_at_box.push_back(device->countDeviceCommand("WRUN")); };
    StartWith();
    Click(record);
    Click(record);
    const std::string told = "Учёт прошивок " + path + " сейчас не записывается: это папка, а не файл.\nСтроки ждут в "
                             "файле " + path + ".pending и будут добавлены в учёт, как только его можно будет записать.";
    EXPECT_EQ(window.messages(), (Texts{kRawUpdateSucceeded, told, kRawUpdateSucceeded}));
    EXPECT_EQ(wrun_at_box, (std::vector<int>{1, 2, 3})) << "told after the update had ended";
    const std::string waiting = read_file(path + ".pending");
    EXPECT_EQ(std::count(waiting.begin(), waiting.end(), '\n'), 2) << waiting;
}

// Held by another program while the window and two command lines update
// devices: none of them waits for it, and once it is let go the next row
// brings every waiting one in, each once.
TEST_F(FlashRecordFlow, RowsWrittenWhileHeldByAWindowAndTwoProcessesAreThereAfterRelease) {
    const std::string path = folder.path + "/updates.csv";
    FlashRecord record(path, nullptr);
    const Bytes image = patternImage(3000, 5);
    TempFile bin(image, "fw.bin");
    button.answer = bin.path();
    StartWith();
    Click(record);
    FileHolder holder(path);
    ASSERT_TRUE(holder.held());

    sim::Device a{sim::Options{}}, b{sim::Options{}};
    a.start();
    b.start();
    std::vector<pid_t> lines;
    for (const sim::Device* other : {&a, &b}) {
        const std::string port = other->slavePath();
        std::vector<std::string> args = {PELORUS_WIFI_PATH, "flash", "--port", port, "--record", path, bin.path()};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        ASSERT_EQ(::posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&quiet);
        lines.push_back(pid);
    }
    Click(record);
    for (pid_t pid : lines) {
        int status = -1;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(recordRows(path).size(), 1u);
    ASSERT_EQ(window.messages().size(), 3u);
    EXPECT_NE(window.messages()[2].find("сейчас не записывается: файл занят другой программой."), std::string::npos)
        << window.messages()[2];

    holder.release();
    Click(record);
    const std::vector<std::string> rows = recordRows(path);
    ASSERT_EQ(rows.size(), 5u) << read_file(path);
    std::vector<std::string> ports;
    for (const std::string& row : rows) {
        const size_t start = row.find(';', row.find(';') + 1) + 1;
        ports.push_back(row.substr(start, row.find(';', start) - start));
        EXPECT_NE(row.find(";fw.bin;3000;" + md5Text(image) + ";обычная;успешно;"), std::string::npos) << row;
    }
    std::sort(ports.begin() + 1, ports.begin() + 4);
    std::vector<std::string> expected = {window.port, window.port, a.slavePath(), b.slavePath(), window.port};
    std::sort(expected.begin() + 1, expected.begin() + 4);
    EXPECT_EQ(ports, expected);
    EXPECT_FALSE(std::filesystem::exists(path + ".pending"));
    EXPECT_EQ(window.messages().size(), 4u) << "said once";
}

// "Открыть учёт прошивок" opens a copy that holds the waiting rows too: a
// spreadsheet showing it never holds the record. No program for it: both
// paths told.
TEST_F(FlashRecordFlow, TheRecordOpensAsACopyForReading) {
    const std::string path = folder.path + "/updates.csv";
    FlashRecord record(path, nullptr);
    TempFile bin(patternImage(3000, 6), "fw.bin");
    button.answer = bin.path();
    StartWith();
    Click(record);
    FileHolder holder(path);
    ASSERT_TRUE(holder.held());
    Click(record);
    window.clear_messages();

    std::vector<std::string> opened;
    open_update_record(window, record, [&](const std::string& copy) {
        opened.push_back(copy);
        return true;
    });
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(window.messages().empty());
    EXPECT_NE(opened[0], path);
    EXPECT_TRUE(opened[0].starts_with(record_copy_folder())) << opened[0];
    const std::string copy = read_file(opened[0]);
    EXPECT_TRUE(copy.starts_with(record_file_start()));
    EXPECT_EQ(std::count(copy.begin(), copy.end(), '\n'), 3) << "the header, the row, the row that waits";
    struct stat info{};
    ASSERT_EQ(::stat(opened[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0222, 0u) << "read-only";

    open_update_record(window, record, [&](const std::string&) { return false; });
    EXPECT_EQ(window.messages(), Texts{record_opening_failed_text(path, opened[0])});
}

}  // namespace
