// Linux: udev's monitor (events after udev has processed them, so the device
// node and its links exist), or inotify on a test tree's class/tty folder.
// One poll() over the notification and a stop descriptor: the thread sleeps
// until something happens.
#include <libudev.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>

#include "devices/device_arrivals.h"
#include "ports/sysfs_ports.h"

namespace {

// Turns notifications into a queue of changes that next() hands out one at a time. The queue, the
// port state and the error text have no lock and belong to the thread that calls next(); stop()
// touches just the atomic flag and the eventfd, so it may come from another thread.
class LinuxArrivals : public DeviceArrivals {
public:
    // A failure fills error and returns with ready_ still false; the destructor then frees
    // whatever had been opened by that point.
    LinuxArrivals(const ArrivalSourceOptions& options, std::string& error)
        : sysfs_root_(options.tree_root.empty() ? "/sys" : options.tree_root),
          presence_(options.device_folder) {
        stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (stop_fd_ < 0) {
            error = std::string("eventfd: ") + std::strerror(errno);
            return;
        }
        // Watching begins before the first listing: a device that comes in
        // between is in both, and counted once.
        if (options.tree_root.empty()) {
            udev_ = ::udev_new();
            if (udev_) monitor_ = ::udev_monitor_new_from_netlink(udev_, "udev");
            // The filter goes in before receiving is enabled, so events of other subsystems do not
            // queue up.
            if (!monitor_ || ::udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
                ::udev_monitor_enable_receiving(monitor_) < 0) {
                error = std::string("Не удалось следить за подключением устройств (udev): ") + std::strerror(errno);
                return;
            }
            notify_fd_ = ::udev_monitor_get_fd(monitor_);
        } else {
            // Non-blocking, because readTree() reads until nothing is left and would otherwise
            // hang there, deaf to stop().
            notify_fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            const std::string folder = sysfs_root_ + "/class/tty";
            if (notify_fd_ < 0 ||
                ::inotify_add_watch(notify_fd_, folder.c_str(),
                                    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR) < 0) {
                error = "Не удалось следить за папкой " + folder + ": " + std::strerror(errno);
                return;
            }
        }
        // The kernel's events reach the monitor only through udev's daemon.
        const std::string control = options.udev_control.empty() ? "/run/udev/control" : options.udev_control;
        struct stat info;
        // A test tree is checked only when it names a control path of its own. A missing daemon is
        // no failure: the source still starts, and unseen_reason() tells why events may not come.
        if ((options.tree_root.empty() || !options.udev_control.empty()) && ::stat(control.c_str(), &info) != 0)
            unseen_ = "служба udev не запущена (нет " + control + ")";
        ready_ = true;
    }

    // The monitor owns its descriptor, so notify_fd_ is closed here only when it came from
    // inotify. No thread may still be inside next().
    ~LinuxArrivals() override {
        if (monitor_) ::udev_monitor_unref(monitor_);
        else if (notify_fd_ >= 0) ::close(notify_fd_);
        if (udev_) ::udev_unref(udev_);
        if (stop_fd_ >= 0) ::close(stop_fd_);
    }

    bool ready() const { return ready_; }

    // Blocks until there is a change to return. The first call lists the ports before waiting, so
    // those already present are taken in too. An empty result means stopped or failed, and error()
    // has text in the second case.
    std::optional<DeviceArrival> next() override {
        if (!listed_) {
            listed_ = true;
            relist();
        }
        // Tested before the queue, so changes still pending at a stop are not handed out.
        while (!stopped_) {
            if (!pending_.empty()) {
                DeviceArrival arrival = std::move(pending_.front());
                pending_.pop_front();
                return arrival;
            }
            pollfd fds[2] = {{notify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                fail(std::string("poll: ") + std::strerror(errno));
                break;
            }
            // The stop descriptor is looked at first and wins over a notification that came with
            // it.
            if (fds[1].revents != 0) break;
            // Reading may queue nothing, if the ports turn out unchanged; the loop then waits
            // again.
            if (monitor_) readUdev();
            else readTree();
        }
        return std::nullopt;
    }

    // The flag catches a thread that is not in poll() yet, the write wakes one that is. Nobody
    // reads the eventfd back, so it stays readable and the stop is final.
    void stop() override {
        stopped_ = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stop_fd_, &one, sizeof one);
    }

    std::string error() const override { return error_; }
    std::string unseen_reason() const override { return unseen_; }

private:
    // Passes on the whole present listing instead of one event's port, and queues the differences
    // that come back.
    void relist() {
        for (DeviceArrival& change : presence_.relisted(SysfsSerialPorts(sysfs_root_)))
            pending_.push_back(std::move(change));
    }
    void removed(const std::string& port) {
        if (std::optional<DeviceArrival> gone = presence_.removed(port)) pending_.push_back(std::move(*gone));
    }
    // Ends the source for good: later calls of next() return empty at once.
    void fail(const std::string& why) {
        error_ = why;
        stopped_ = true;
    }

    void readUdev() {
        while (udev_device* device = ::udev_monitor_receive_device(monitor_)) {
            const char* action = ::udev_device_get_action(device);
            const char* name = ::udev_device_get_sysname(device);
            // A removal goes by name, since a port already plugged in again would be in a new
            // listing and its absence would be missed. The name belongs to the device, so it is
            // used before the unref.
            if (action && name && std::strcmp(action, "remove") == 0) removed(name);
            else relist();
            ::udev_device_unref(device);
        }
    }

    void readTree() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(notify_fd_, buffer, sizeof buffer);
            // Zero or an error, normally EAGAIN, means that the queue is drained.
            if (count <= 0) {
                if (count < 0 && errno == EINTR) continue;
                return;
            }
            for (ssize_t at = 0; at < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Records vary in length: the header is followed by len bytes of padded name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                // The watch is gone with its folder and no event would follow, so poll() would
                // sleep on without this.
                if (event->mask & IN_IGNORED) {
                    fail("Папка " + sysfs_root_ + "/class/tty удалена");
                    return;
                }
                // Taken in order: a port pulled out and plugged in again
                // before this reads is gone, then there again.
                if (event->len > 0 && (event->mask & (IN_DELETE | IN_MOVED_FROM))) removed(event->name);
                else relist();
            }
        }
    }

    std::string sysfs_root_;
    PortPresence presence_;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    int notify_fd_ = -1;
    int stop_fd_ = -1;
    bool ready_ = false;
    bool listed_ = false;
    std::atomic<bool> stopped_{false};
    std::deque<DeviceArrival> pending_;
    std::string error_;
    std::string unseen_;
};

}  // namespace

std::unique_ptr<DeviceArrivals> watch_device_arrivals(const ArrivalSourceOptions& options, std::string& error) {
    auto source = std::make_unique<LinuxArrivals>(options, error);
    if (!source->ready()) return nullptr;
    return source;
}
