/*
 * Builds a throwaway directory tree shaped like the kernel's view of serial ports, for code that
 * is pointed at root(). A port is either laid out in place, as a real directory under class/tty,
 * or plugged in, as a link there to a directory inside the device's own folders. Both ways give
 * the tty a device link to its interface, and unplug takes apart the plugged-in kind.
 */
#include "fake_sysfs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

FakeSysfs::FakeSysfs() {
    // A writable array, because mkdtemp replaces the X's in place.
    char dir[] = "/tmp/pelorus-sysfs-XXXXXX";
    root_ = ::mkdtemp(dir);
    fs::create_directories(fs::path(root_) / "class" / "tty");
}

FakeSysfs::~FakeSysfs() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void FakeSysfs::addTty(const std::string& port, const std::string& target) {
    const fs::path tty = fs::path(root_) / "class" / "tty" / port;
    fs::create_directories(tty);
    fs::create_directories(fs::path(root_) / target);
    fs::create_directory_symlink(fs::path(root_) / target, tty / "device");
}

void FakeSysfs::write(const std::string& path, const std::string& text) {
    const fs::path file = fs::path(root_) / path;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

void FakeSysfs::addUsbPort(const std::string& port, const std::string& device, const std::string& vendor,
                           const std::string& product, const std::string& serial) {
    const std::string name = fs::path(device).filename().string();
    // With device "devices/1-2" the interface is "devices/1-2/1-2:1.0", so one step up from the
    // device link's target reaches idVendor.
    addTty(port, device + "/" + name + ":1.0");
    write(device + "/idVendor", vendor + "\n");
    write(device + "/idProduct", product + "\n");
    if (!serial.empty()) write(device + "/serial", serial + "\n");
}

void FakeSysfs::plugUsbPort(const std::string& port, const std::string& device, const std::string& vendor,
                            const std::string& product, const std::string& serial) {
    const std::string name = fs::path(device).filename().string();
    const fs::path interface = fs::path(root_) / device / (name + ":1.0");
    const fs::path tty = interface / "tty" / port;
    fs::create_directories(tty);
    fs::create_directory_symlink(interface, tty / "device");
    write(device + "/idVendor", vendor + "\n");
    write(device + "/idProduct", product + "\n");
    if (!serial.empty()) write(device + "/serial", serial + "\n");
    fs::create_directory_symlink(tty, fs::path(root_) / "class" / "tty" / port);
}

void FakeSysfs::unplug(const std::string& port, const std::string& device) {
    // Removes just the link, not what it points to. An entry made by addTty is a non-empty
    // directory, on which this call throws.
    fs::remove(fs::path(root_) / "class" / "tty" / port);
    fs::remove_all(fs::path(root_) / device);
}
