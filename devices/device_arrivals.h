// Pelorus devices as they are plugged in and pulled out, for the command
// line's watch mode and the several-devices window. One small interface over
// the system's notifications: udev's monitor on Linux, device notifications
// to a message-only window on Windows; the tests point it at a sysfs-like
// tree of their own instead, whose changes are noticed as they happen
// (inotify). Nothing polls and no port is opened: on a notification the
// serial ports are listed again (sysfs_ports.h, setupapi_ports.h) and
// compared with those seen before.
//
// Usage: make a source with watch_device_arrivals(), call next() on a thread
// of your own until it returns nothing, and stop() from any other thread to
// end the wait.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ports/port_list.h"

struct DeviceArrival {
    enum class Kind { Appeared, Gone };
    Kind kind = Kind::Appeared;
    std::string port;    // as the port list names it: "ttyACM0", "COM7"
    std::string serial;  // the USB serial number as the device gives it, "" when none (may be no number)
    std::string path;    // what to open for it: "ttyACM0" (that is /dev/ttyACM0), "COM7", or a path in a test's device folder

    bool operator==(const DeviceArrival&) const = default;
};

struct ArrivalSourceOptions {
    // Empty: the system's own notifications. Else a tree laid out as
    // /sys is (class/tty/<port> ...), watched for ports coming and going.
    std::string tree_root;
    // Where a port is opened: "<device_folder>/<port>"; empty for the
    // system's own place (/dev on Linux, the port's name on Windows).
    std::string device_folder;
    // Linux: what udev's daemon makes while it runs (its control socket);
    // without it no device event comes. Empty: its own place,
    // /run/udev/control, looked at for the system's notifications only; a
    // test names one to stand for the system's with its tree.
    std::string udev_control = "";
};

class DeviceArrivals {
public:
    virtual ~DeviceArrivals() = default;
    // Waits for the next change: a Pelorus device appeared or went away.
    // The devices present when watching began come first, as appeared.
    // Nothing once stop() was called (or the notifications broke down:
    // then error() says why).
    virtual std::optional<DeviceArrival> next() = 0;
    // From any thread: the next() that waits, and every later one, returns nothing.
    virtual void stop() = 0;
    virtual std::string error() const = 0;
    // Why no arrival will be seen though watching began ("служба udev не
    // запущена" in a container or a minimal system); "" when they will. The
    // devices there at the start still come first.
    virtual std::string unseen_reason() const { return ""; }
};

// Starts watching; null with `error` set when the notifications cannot be had.
std::unique_ptr<DeviceArrivals> watch_device_arrivals(const ArrivalSourceOptions& options, std::string& error);

// The bookkeeping behind every source, plain and tested alone: the Pelorus
// ports seen so far, and what changed when the ports are listed again or
// one is reported gone.
class PortPresence {
public:
    explicit PortPresence(std::string device_folder) : device_folder_(std::move(device_folder)) {}
    // The changes since the last listing: those gone first, then those that
    // appeared (a port whose serial number changed is both), in the list's order.
    std::vector<DeviceArrival> relisted(const std::vector<PortRecord>& ports);
    // A port the system reported removed: gone, if it was a Pelorus port.
    std::optional<DeviceArrival> removed(const std::string& port);

private:
    DeviceArrival arrival(DeviceArrival::Kind kind, const std::string& port, const std::string& serial) const;
    std::string device_folder_;
    std::vector<std::pair<std::string, std::string>> present_;  // port, serial
};
