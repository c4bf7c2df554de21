// A sysfs tree in a temporary directory with the kernel's layout for serial
// ports: class/tty/<port>/device links to the device behind the tty (for a
// USB port its interface, whose parent holds idVendor, idProduct, serial).
// Removed with everything in it when the object goes.
#pragma once

#include <string>

class FakeSysfs {
public:
    FakeSysfs();
    ~FakeSysfs();
    FakeSysfs(const FakeSysfs&) = delete;
    FakeSysfs& operator=(const FakeSysfs&) = delete;

    const std::string& root() const { return root_; }

    // A tty whose device link points at `target` (relative to the root).
    void addTty(const std::string& port, const std::string& target);
    // A file of the tree with the given contents (directories made as needed).
    void write(const std::string& path, const std::string& text);
    // A USB serial port: the tty on interface <device>/<name>:1.0, the
    // identity in <device>; serial "" writes no serial attribute.
    void addUsbPort(const std::string& port, const std::string& device, const std::string& vendor,
                    const std::string& product, const std::string& serial);

    // A USB serial port plugged in as the kernel adds one: the device's
    // folders first (its tty in <device>/<name>:1.0/tty/<port>), then
    // class/tty/<port> as a link to that tty, in one step, so that a watcher
    // of class/tty finds the port whole.
    void plugUsbPort(const std::string& port, const std::string& device, const std::string& vendor,
                     const std::string& product, const std::string& serial);
    // The port pulled out: its link in class/tty first, then the device's folders.
    void unplug(const std::string& port, const std::string& device);

private:
    std::string root_;
};
