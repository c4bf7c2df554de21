// The devices a command works on and what each one's process is given: the
// device part of the command line (one --port, several, --all, --watch), a
// device as the batch names it (port and serial number), the names one port
// can go by, and the arguments of a device's own process.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The device part of the command line of flash, verify and settings: one
// --port, several, or --all (every device that `ports` lists).
struct DeviceChoice {
    std::vector<std::string> ports;
    bool all = false;
    bool watch = false;               // flash --watch: every device as it is plugged in
    std::string sysfs_root = "/sys";  // where --all looks (Linux); tests use a tree of their own
    std::string device_folder;        // --watch on a test tree: where its ports are opened
    std::string udev_control = "";    // --watch on a test tree: what stands for udev's daemon

    // More than one device, --all or --watch: the batch runs, not the single update.
    bool batch() const { return all || watch || ports.size() > 1; }
    // What --watch watches: "" for the system's notifications, else the test's tree.
    std::string watch_tree() const { return sysfs_root == "/sys" ? "" : sysfs_root; }
};

// A port and the serial number shown beside it ("—" when none is known).
struct BatchDevice {
    std::string port;
    std::string serial;
};

// Its serial number as shown: "—" when none is known.
std::string device_serial_text(const BatchDevice& device);
// The device named in a sentence: "ttyACM0 (SN 1024)".
std::string device_display_name(const BatchDevice& device);

// "ttyACM0 (SN: 1024)" from the port list: {"ttyACM0", "1024"}.
BatchDevice device_from_port_list_item(const std::string& item);

// The same port under the names it can be given: "ttyACM0" and
// "/dev/ttyACM0"; on Windows "com7", "COM7" and "\\.\COM7".
std::string port_key(const std::string& port, bool windows);

// The first port given a second time (by port_key), if any.
std::optional<std::string> repeated_port(const std::vector<std::string>& ports, bool windows);

// The arguments of a device's own process (after the program's name):
// the command, the reporting option, its port, its log (none when `log` is
// empty) and the command's own options and file (`rest`).
std::vector<std::string> device_arguments(const std::string& command, const std::string& port,
                                          const std::string& log, const std::vector<std::string>& rest);
