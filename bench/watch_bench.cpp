// Devices updated as they arrive: pelorus-wifi flash --watch on a sysfs tree
// of the benchmark's own, simulated devices paced as a 9600-baud line
// plugged in one after another.
//
// First the watch waits with nothing attached (10 s): its processor time
// over that wall time (target at most 0.002). Then one device alone: its
// update time, from being plugged in to "готово". Then eight devices, one
// every 5 s: the last one's update time over the single device's (target at
// most 1.05), and the watch's processor time over the wall time of the
// updates (target at most 0.05). Only the watch process itself is counted:
// the devices' processes stand for work any update does, the simulators
// for the devices. An image of 8 KiB unless a size is given.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "fake_sysfs.h"
#include "sim/device.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The watch's standard error, read as it comes: when each line appeared.
class Lines {
public:
    explicit Lines(int fd) : reader_([this, fd] { read(fd); }) {}
    ~Lines() { reader_.join(); }
    // Waits for a line that holds `text`; when it came (nothing after `limit`).
    std::optional<Clock::time_point> waitFor(const std::string& text, std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<Clock::time_point> found;
        changed_.wait_for(lock, limit, [&] {
            for (const auto& [when, line] : lines_)
                if (line.find(text) != std::string::npos) found = when;
            return found.has_value() || ended_;
        });
        return found;
    }

private:
    void read(int fd) {
        std::string pending;
        char buffer[4096];
        ssize_t count;
        while ((count = ::read(fd, buffer, sizeof buffer)) > 0) {
            pending.append(buffer, static_cast<size_t>(count));
            std::lock_guard<std::mutex> lock(mutex_);
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                lines_.emplace_back(Clock::now(), pending.substr(0, end));
            changed_.notify_all();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        changed_.notify_all();
        ::close(fd);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<Clock::time_point, std::string>> lines_;
    bool ended_ = false;
    std::thread reader_;
};

// The processor time of the process `pid` so far, all its threads that are
// still there, in seconds: to the nanosecond from the scheduler's figures.
double threadsProcessorSeconds(pid_t pid) {
    double seconds = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "schedstat");
        double nanoseconds = 0;
        if (in >> nanoseconds) seconds += nanoseconds / 1e9;
    }
    return seconds;
}

// The same for the whole process, threads that ended included (to the
// clock tick).
double processProcessorSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stod(field);
        if (i == 15) system = std::stod(field);
    }
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

class Hub {
public:
    Hub() { std::filesystem::create_directories(folder()); }
    std::string folder() const { return tree.root() + "/dev"; }
    void plug(const std::string& port, int serial) {
        sim::Options options;
        options.line_rate = 9600;
        options.link_path = folder() + "/" + port;
        auto& device = devices[port] = std::make_unique<sim::Device>(options);
        device->start();
        tree.plugUsbPort(port, "devices/usb1/1-" + port, "2184", "0011", std::to_string(serial));
    }
    void unplug(const std::string& port) {
        tree.unplug(port, "devices/usb1/1-" + port);
        devices.erase(port);
    }
    FakeSysfs tree;
    std::map<std::string, std::unique_ptr<sim::Device>> devices;
};

}  // namespace

int main(int argc, char** argv) {
    const size_t size = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 8192;
    BenchImageFile file(benchImage(size));
    BenchDataHome data_home;
    if (!file.ok()) return 1;
    Hub hub;

    int errors[2];
    if (::pipe(errors) != 0) return 1;
    std::vector<std::string> text = {PELORUS_WIFI_PATH, "flash",   "--watch", "--no-record", "--sysfs-root",
                                     hub.tree.root(),   "--device-folder", hub.folder(), file.path()};
    std::vector<char*> args;
    for (std::string& argument : text) args.push_back(argument.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, errors[0]);
    pid_t watch = -1;
    if (::posix_spawn(&watch, args[0], &actions, nullptr, args.data(), environ) != 0) return 1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(errors[1]);
    Lines lines(errors[0]);
    bool ok = lines.waitFor("Ожидание устройств", std::chrono::seconds(10)).has_value();

    // Waiting, nothing attached: a second to settle, then ten measured.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double idle_before = threadsProcessorSeconds(watch);
    if (idle_before <= 0) {
        std::fprintf(stderr, "watch_bench: no processor time in /proc/%d/task/*/schedstat\n", static_cast<int>(watch));
        ok = false;
    }
    const auto idle_start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double idle_wall = seconds(Clock::now() - idle_start);
    const double idle_processor = threadsProcessorSeconds(watch) - idle_before;

    // One device alone.
    auto plugged = Clock::now();
    hub.plug("ttyACM0", 100);
    const auto alone_done = lines.waitFor("ttyACM0 (SN 100): готово", std::chrono::seconds(600));
    ok = ok && alone_done.has_value();
    const double alone = alone_done ? seconds(*alone_done - plugged) : 0;
    hub.unplug("ttyACM0");

    // Eight, one every 5 s.
    const double busy_before = processProcessorSeconds(watch);
    const auto busy_start = Clock::now();
    std::vector<Clock::time_point> plug_times;
    for (int i = 1; i <= 8; ++i) {
        if (i > 1) std::this_thread::sleep_until(busy_start + std::chrono::seconds(5 * (i - 1)));
        plug_times.push_back(Clock::now());
        hub.plug("ttyACM" + std::to_string(i), 100 + i);
    }
    std::vector<double> times;
    Clock::time_point last_done = busy_start;
    for (int i = 1; i <= 8; ++i) {
        const auto done = lines.waitFor("ttyACM" + std::to_string(i) + " (SN " + std::to_string(100 + i) + "): готово",
                                        std::chrono::seconds(600));
        ok = ok && done.has_value();
        if (!done) break;
        times.push_back(seconds(*done - plug_times[i - 1]));
        last_done = std::max(last_done, *done);
    }
    const double busy_wall = seconds(last_done - busy_start);
    const double busy_processor = processProcessorSeconds(watch) - busy_before;

    ::kill(watch, SIGINT);
    int status = 0;
    ::waitpid(watch, &status, 0);
    if (!ok || times.size() != 8) {
        std::fprintf(stderr, "watch_bench: an update did not end with success\n");
        return 1;
    }
    std::printf("image: %zu bytes at 9600 baud; one device: %.1f s; eight, one every 5 s:", size, alone);
    for (double t : times) std::printf(" %.1f", t);
    std::printf(" s\n");
    std::printf("ratio, the last one's update over one alone: %.3f (target at most 1.05)\n", times.back() / alone);
    std::printf("processor time over wall time, waiting with nothing attached: %.5f (%.4f s of %.1f s; target at "
                "most 0.002)\n",
                idle_processor / idle_wall, idle_processor, idle_wall);
    std::printf("processor time over wall time, during the updates: %.4f (%.2f s of %.1f s; target at most 0.05)\n",
                busy_processor / busy_wall, busy_processor, busy_wall);
    return 0;
}
