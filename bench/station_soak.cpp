// Station soak: a service bench left running. Two trays of simulated
// devices, each a sysfs-like tree whose ports come and go at random: one
// followed by the several-devices window's engine (window/
// devices_window.h, watching), one by `pelorus-wifi flash --watch`. Devices
// are plugged in (serial numbers from a small pool, so some come back and
// some come twice), pulled out, also in the middle of an update, some with a
// module that never answers; for part of the time another program holds each
// record of updates locked, as a spreadsheet does. At the end the watch is
// ended in both and every device still plugged in is opened once more.
//
// Prints the counts: updates ended, succeeded and failed, devices left out
// with a word, rows in each record; and what must be none: rows lost or
// doubled (an ended update without exactly one row), ports still held, an
// engine stuck (the window's gate not given back, the command line not
// ending on SIGTERM). Fails (exit 1) when any of those is not none. Not part
// of the tests; seeded: the same seed plugs the same way.
//
//   station_soak [--minutes M] [--seed S] [--slots N] [--hold-record PERCENT]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "cli_run.h"
#include "fake_sysfs.h"
#include "devices/device_arrivals.h"
#include "window/devices_window.h"
#include "window/flash_record.h"
#include "window/window_timer.h"
#include "link/serialport.h"
#include "sim/device.h"
#include "stdout_capture.h"
#include "temp_file.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Settings {
    double minutes = 60;
    unsigned seed = 1;
    int slots = 3;
    int hold_share = 20;  // per cent of the time each record is held by another program
};

bool parse(int argc, char** argv, Settings& s) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--minutes") s.minutes = std::atof(value);
        else if (name == "--seed") s.seed = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        else if (name == "--slots") s.slots = std::atoi(value);
        else if (name == "--hold-record") s.hold_share = std::atoi(value);
        else return false;
    }
    return argc % 2 == 1 && s.minutes > 0 && s.slots > 0 && s.hold_share >= 0 && s.hold_share <= 100;
}

// A tray: the tree, its device folder, the devices in its slots.
class Tray {
public:
    explicit Tray(int slots) : slots_(slots) { std::filesystem::create_directories(folder()); }
    std::string folder() const { return tree.root() + "/dev"; }
    std::string port(int slot) const { return "ttyACM" + std::to_string(slot); }

    // One step of the technician: a free slot gets a device, a taken one is emptied.
    void step(std::mt19937& random) {
        const int slot = static_cast<int>(random() % static_cast<unsigned>(slots_));
        if (devices.count(slot)) {
            tree.unplug(port(slot), usb(slot));
            devices.erase(slot);
            ++pulled;
            return;
        }
        sim::Options options;
        options.line_rate = 115200;
        options.link_path = folder() + "/" + port(slot);
        const unsigned kind = random() % 100;
        if (kind < 15) options.faults.silent_loader = true;
        else if (kind < 30) options.faults.hang_up_after_bytes = 500 + static_cast<int>(random() % 20000);
        auto device = std::make_unique<sim::Device>(options);
        device->start();
        devices[slot] = std::move(device);
        tree.plugUsbPort(port(slot), usb(slot), "2184", "0011", std::to_string(1000 + random() % 8));
        ++plugged;
    }

    // Every device still plugged in opens once more: none is held.
    int held() {
        int held = 0;
        for (const auto& [slot, device] : devices) {
            StdoutCapture quiet;
            const std::string link = folder() + "/" + port(slot);
            if (!std::filesystem::exists(link)) continue;  // pulled by its own fault
            if (serialport_connect(link.c_str(), 9600) == 0) ++held;
            serialport_disconnect();
        }
        return held;
    }

    FakeSysfs tree;
    std::map<int, std::unique_ptr<sim::Device>> devices;
    int plugged = 0, pulled = 0;

private:
    static std::string usb(int slot) { return "devices/usb1/1-" + std::to_string(slot); }
    int slots_;
};

// Another program holding the record locked, as a spreadsheet holds its file.
class RecordHolder {
public:
    explicit RecordHolder(std::string path) : path_(std::move(path)) {}
    ~RecordHolder() { release(); }
    bool holding() const { return pid_ > 0; }
    void hold() {
        if (pid_ > 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT, 0644);
            struct flock lock{};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            if (fd >= 0) ::fcntl(fd, F_SETLKW, &lock);
            ::pause();
            ::_exit(0);
        }
    }
    void release() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    std::string path_;
    pid_t pid_ = -1;
};

int recordRows(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines > 0 ? lines - 1 : 0;  // the header
}

// A timer of the soak's own loop.
class LoopTimer : public WindowTimer {
public:
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        due_ = Clock::now() + delay;
        fire_ = std::move(fire);
    }
    void stop() override { fire_ = nullptr; }
    bool active() const override { return static_cast<bool>(fire_); }
    void poll() {
        if (fire_ && Clock::now() >= due_) std::exchange(fire_, nullptr)();
    }

private:
    Clock::time_point due_;
    std::function<void()> fire_;
};

// The window's side: no toolkit, what it would show counted; what the
// devices' threads post runs on the soak's loop.
class SoakSide : public DevicesWindowSide {
public:
    SoakSide(std::string image, std::string log) : image_(std::move(image)), log_(std::move(log)) {}
    std::vector<std::string> port_list() override { return {}; }
    std::optional<ChosenFile> choose_file(const FileFilter&) override { return ChosenFile{image_, "fw.bin"}; }
    bool fast_update_chosen() override { return false; }
    bool module_check_chosen() override { return false; }
    void show_message(const std::string&) override { ++messages; }
    void post(std::function<void()> job) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        posted_.notify_one();
    }
    void changed() override {
        if (!window) return;
        for (size_t i = 0; i < window->row_count(); ++i) {
            const DeviceRowText row = window->row(i);
            if (row.state == kSkippedState && skipped_seen_[row.port] != row.outcome) {
                skipped_seen_[row.port] = row.outcome;
                ++skipped;
            }
        }
    }
    WindowTimer& timer() override { return timer_; }
    // Each update keeps a log of its own beside it: the updates are counted so.
    std::string command_log_path() override { return log_; }

    // Runs what was posted for up to `limit`.
    void pump(std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        for (;;) {
            timer_.poll();
            std::unique_lock<std::mutex> lock(mutex_);
            if (!posted_.wait_until(lock, std::min(until, Clock::now() + 50ms), [this] { return !jobs_.empty(); })) {
                if (Clock::now() >= until) return;
                continue;
            }
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
        }
    }

    DevicesWindow* window = nullptr;
    int skipped = 0, messages = 0;

private:
    std::string image_, log_;
    LoopTimer timer_;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> jobs_;
    std::map<std::string, std::string> skipped_seen_;
};

// The updates that ran, by their logs ("window-ttyACM0.log",
// "window-ttyACM0-2.log", ...), and those of them that succeeded.
struct Updates {
    int ran = 0, succeeded = 0;
};
Updates updatesLogged(const std::string& folder, const std::string& stem) {
    Updates updates;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(stem + "-") || !name.ends_with(".log")) continue;
        ++updates.ran;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("Прошивка завершена успешно") != std::string::npos) ++updates.succeeded;
    }
    return updates;
}

size_t count(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!parse(argc, argv, settings)) {
        std::fprintf(stderr, "usage: station_soak [--minutes M] [--seed S] [--slots N] [--hold-record PERCENT]\n");
        return 2;
    }
    std::printf("station soak: %.1f min, seed %u, %d slots a tray, records held %d%% of the time\n", settings.minutes,
                settings.seed, settings.slots, settings.hold_share);
    std::fflush(stdout);
    std::mt19937 random(settings.seed);
    TempFile image(patternImage(12000, settings.seed), "fw.bin");
    const std::string folder = std::filesystem::path(image.path()).parent_path().string();
    const std::string window_record = folder + "/window.csv", watch_record = folder + "/watch.csv";

    Tray window_tray(settings.slots), watch_tray(settings.slots);
    SoakSide side(image.path(), folder + "/window.log");
    CommandGate gate;
    FlashRecord record(window_record, [] { return std::string(); });
    auto window = std::make_unique<DevicesWindow>(side, gate, &record, PELORUS_WIFI_PATH);
    side.window = window.get();
    std::string error;
    window->follow_arrivals(watch_device_arrivals({window_tray.tree.root(), window_tray.folder()}, error));
    window->choose_file();
    window->set_watch(true);

    GrowingFile watch_err;
    CliSetup setup;
    setup.stderr_fd = watch_err.fd();
    CliProcess watch({"flash", "--watch", "--sysfs-root", watch_tray.tree.root(), "--device-folder",
                      watch_tray.folder(), "--record", watch_record, "--log", folder + "/watch.log", image.path()},
                     setup);

    RecordHolder window_holder(window_record), watch_holder(watch_record);
    const auto end = Clock::now() + std::chrono::milliseconds(static_cast<long long>(settings.minutes * 60000));
    auto next_step = Clock::now();
    auto next_hold = Clock::now() + 30s;
    while (Clock::now() < end) {
        side.pump(100ms);
        if (Clock::now() >= next_step) {
            window_tray.step(random);
            watch_tray.step(random);
            next_step = Clock::now() + std::chrono::milliseconds(500 + random() % 2500);
        }
        if (Clock::now() >= next_hold) {
            // Held for a while in `hold_share` of the turns of 30 s.
            const bool hold = static_cast<int>(random() % 100) < settings.hold_share;
            for (RecordHolder* holder : {&window_holder, &watch_holder}) hold ? holder->hold() : holder->release();
            next_hold = Clock::now() + 30s;
        }
    }
    window_holder.release();
    watch_holder.release();

    // The end: both watches ended, the updates under way let end.
    window->set_watch(false);
    const auto give_up = Clock::now() + 3min;
    while (window->running() && Clock::now() < give_up) side.pump(200ms);
    const bool window_stuck = window->running() || gate.busy();
    ::kill(watch.pid(), SIGTERM);
    const CliRun watch_run = watch.waitAtMost(3min);
    const bool watch_stuck = watch_run.status < 0;
    window.reset();  // what its record writer holds is written
    const std::string told = watch_err.text();
    const Updates by_window = updatesLogged(folder, "window"), by_watch = updatesLogged(folder, "watch");
    const int held = window_tray.held() + watch_tray.held();

    const int window_rows = recordRows(window_record), watch_rows = recordRows(watch_record);
    std::printf("window engine: plugged %d, pulled %d; updates ended %d (succeeded %d, failed %d), left out with a "
                "word %d; record rows %d; record problems told %d\n",
                window_tray.plugged, window_tray.pulled, by_window.ran, by_window.succeeded,
                by_window.ran - by_window.succeeded, side.skipped, window_rows, side.messages);
    std::printf("flash --watch: plugged %d, pulled %d; updates ended %d (succeeded %d, failed %d), left out with a "
                "word %d; record rows %d; exit status %d\n",
                watch_tray.plugged, watch_tray.pulled, by_watch.ran, by_watch.succeeded, by_watch.ran - by_watch.succeeded,
                static_cast<int>(count(told, "): пропущено.")), watch_rows, watch_run.status);
    const int lost = std::max(0, by_window.ran - window_rows) + std::max(0, by_watch.ran - watch_rows);
    const int doubled = std::max(0, window_rows - by_window.ran) + std::max(0, watch_rows - by_watch.ran);
    std::printf("rows lost %d, rows doubled %d, ports held %d, window stuck %s, watch stuck %s\n", lost, doubled, held,
                window_stuck ? "yes" : "no", watch_stuck ? "yes" : "no");
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        if (entry.path() != image.path()) std::filesystem::remove(entry.path(), ignored);
    return lost == 0 && doubled == 0 && held == 0 && !window_stuck && !watch_stuck ? 0 : 1;
}
