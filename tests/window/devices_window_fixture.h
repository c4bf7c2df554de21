// What the tests of the several-devices window's flow share: a side that
// records what the user would see and runs what the devices' threads post
// when pumped, a bench of simulated devices behind links the port list
// names, the record's rows, and the fixture that opens the window.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "window/command_gate.h"
#include "window/devices_window.h"
#include "window/flash_record.h"
#include "loader/flash_verify.h"
#include "sim/device.h"
#include "temp_file.h"
#include "test_window.h"

using Bytes = std::vector<uint8_t>;

// The window's side: what the user would see, the jobs the devices' threads
// post run when the test pumps them, as a window's event loop would.
class TestDevicesSide : public DevicesWindowSide {
public:
    std::vector<std::string> port_list() override { return ports; }
    std::optional<ChosenFile> choose_file(const FileFilter&) override { return answer; }
    bool fast_update_chosen() override { return fast; }
    bool module_check_chosen() override { return check; }
    void show_message(const std::string& text) override { messages.push_back(text); }
    void post(std::function<void()> job) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        posted_.notify_one();
    }
    void changed() override { ++changes; }
    WindowTimer& timer() override { return clock; }
    std::string command_log_path() override { return log; }

    // Runs what was posted until `done` holds or `limit` passes.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!posted_.wait_until(lock, give_up, [this] { return !jobs_.empty(); })) return done();
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
        }
        return true;
    }

    std::vector<std::string> ports;
    std::optional<ChosenFile> answer;
    bool fast = false;
    bool check = false;
    std::vector<std::string> messages;
    std::string log;  // the command's log file
    int changes = 0;
    ManualTimer clock;

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> jobs_;
};

// Simulated devices on the bench, each behind a link of its own that the
// port list names; a device can be swapped for another on the same link
// (the technician replaced a faulty one, or unplugged and plugged it in).
class Bench {
public:
    std::string add(const sim::Options& options, const std::string& serial) {
        const std::string link = ::testing::TempDir() + "pelorus-devwin-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(devices.size());
        plug(devices.size(), options, link);
        items.push_back(link + " (SN: " + serial + ")");
        return link;
    }
    void replace(size_t index, const sim::Options& options) {
        const std::string link = links[index];
        devices[index]->stop();
        ::unlink(link.c_str());
        plug(index, options, link);
    }
    ~Bench() {
        for (const std::string& link : links) ::unlink(link.c_str());
    }

    std::vector<std::unique_ptr<sim::Device>> devices;
    std::vector<std::string> links;
    std::vector<std::string> items;

private:
    void plug(size_t index, sim::Options options, const std::string& link) {
        options.link_path = link;
        auto device = std::make_unique<sim::Device>(options);
        device->start();
        if (index == devices.size()) {
            devices.push_back(std::move(device));
            links.push_back(link);
        } else {
            devices[index] = std::move(device);
        }
    }
};

inline std::vector<std::string> recordRows(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> rows;
    std::string line;
    std::getline(file, line);  // the header
    while (std::getline(file, line)) rows.push_back(line);
    return rows;
}

// A record's row split at its separators, quotes undone.
inline std::vector<std::string> csvFields(const std::string& row) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < row.size(); ++i) {
        if (quoted && row[i] == '"' && i + 1 < row.size() && row[i + 1] == '"')
            fields.back() += row[++i];
        else if (row[i] == '"')
            quoted = !quoted;
        else if (row[i] == ';' && !quoted)
            fields.emplace_back();
        else
            fields.back() += row[i];
    }
    return fields;
}

// The fields of a record's row: port, serial number, way, outcome, message.
inline std::vector<std::string> recordFields(const std::string& row) {
    const std::vector<std::string> fields = csvFields(row);
    return {fields.at(2), fields.at(3), fields.at(7), fields.at(8), fields.at(9)};
}

// The size and MD5 of a row's image.
inline std::vector<std::string> imageFields(const std::string& row) {
    const std::vector<std::string> fields = csvFields(row);
    return {fields.at(5), fields.at(6)};
}

inline std::vector<std::string> factsOf(const Bytes& image) {
    return {std::to_string(image.size()), md5_text(md5_of(image.data(), image.size()))};
}

inline const char* const kSucceeded = "Прошивка завершена успешно";
inline const std::string kSilentModule =
    "Ошибка при прошивке 0 Модуль Wi-Fi не ответил на подключение: устройство на связи, но модуль молчит. "
    "Отключите устройство от USB, подключите снова и повторите; если не поможет, модуль не установлен или "
    "неисправен.";

class DevicesWindowFlow : public testing::Test {
protected:
    DevicesWindowFlow()
        : record_path_(::testing::TempDir() + "pelorus-devwin-record-" + std::to_string(::getpid()) + ".csv"),
          record_(record_path_, [] { return std::string(); }) {
        ::unlink(record_path_.c_str());
    }
    ~DevicesWindowFlow() override { ::unlink(record_path_.c_str()); }

    std::unique_ptr<DevicesWindow> open(FlashRecord* record) {
        return std::make_unique<DevicesWindow>(side, gate, record, PELORUS_WIFI_PATH);
    }
    void chooseImage(DevicesWindow& window, const Bytes& image) {
        file_ = std::make_unique<TempFile>(image, "fw.bin");
        side.answer = ChosenFile{file_->path(), "fw.bin"};
        window.choose_file();
    }
    bool waitForEnd(DevicesWindow& window) {
        return side.pumpUntil([&] { return !window.running(); });
    }

    TestDevicesSide side;
    CommandGate gate;
    std::string record_path_;
    FlashRecord record_;

private:
    std::unique_ptr<TempFile> file_;
};

