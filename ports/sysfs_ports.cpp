/*
 * Builds port records from the class/tty directory of a sysfs tree. SysfsSerialPorts walks its
 * entries, drops those without a device or with type 0, and asks UsbIdentityFromSysfs about each
 * one left. That function climbs from the tty's device directory until one directory has both USB
 * IDs. Attributes that cannot be read count as absent, so a port without an identity is still
 * listed.
 */
#include "ports/sysfs_ports.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives nullopt, a blank one an empty string. The line break at the
// end is trimmed, so that "0\n" compares equal to "0".
std::optional<std::string> readAttribute(const fs::path& dir, const char* name) {
    std::ifstream in(dir / name);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::optional<uint16_t> hexAttribute(const fs::path& dir, const char* name) {
    const std::optional<std::string> text = readAttribute(dir, name);
    if (!text || text->empty()) return std::nullopt;
    unsigned value = 0;
    const char* end = text->data() + text->size();
    auto [ptr, error] = std::from_chars(text->data(), end, value, 16);
    // The whole text must be hex digits within 16 bits: "2184" gives 0x2184, while "21x4" stops
    // early and "12184" is above 0xFFFF, so both give none.
    if (error != std::errc() || ptr != end || value > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(value);
}

}  // namespace

std::optional<UsbIdentity> UsbIdentityFromSysfs(const std::string& sysfsRoot, const std::string& portName) {
    // The name becomes a single path component, so one that would lead out of class/tty gives no
    // identity, and neither does a full "/dev/ttyACM0".
    if (portName.empty() || portName.find('/') != std::string::npos || portName == "." || portName == "..")
        return std::nullopt;
    std::error_code error;
    // canonical() resolves the symbolic links under class/tty, so that parent_path() below climbs
    // the real device tree.
    fs::path dir = fs::canonical(fs::path(sysfsRoot) / "class" / "tty" / portName / "device", error);
    if (error) return std::nullopt;
    // The tty hangs off a USB interface; the device with the identity is
    // the interface's parent (a few levels at most for any USB serial driver).
    for (int level = 0; level < 4; ++level) {
        const std::optional<uint16_t> vendor = hexAttribute(dir, "idVendor");
        const std::optional<uint16_t> product = hexAttribute(dir, "idProduct");
        if (vendor && product) return UsbIdentity{*vendor, *product, readAttribute(dir, "serial").value_or("")};
        if (!dir.has_parent_path() || dir.parent_path() == dir) break;
        dir = dir.parent_path();
    }
    return std::nullopt;
}

std::vector<PortRecord> SysfsSerialPorts(const std::string& sysfsRoot) {
    std::vector<PortRecord> ports;
    const fs::path ttys = fs::path(sysfsRoot) / "class" / "tty";
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(ttys, error)) {
        const fs::path tty = entry.path();
        std::error_code ignored;
        if (!fs::exists(tty / "device", ignored)) continue;
        // The built-in UART driver registers its ports whether or not a UART
        // is there; "type" 0 means none is.
        if (readAttribute(tty, "type") == std::optional<std::string>("0")) continue;
        PortRecord port;
        port.portName = tty.filename().string();
        if (std::optional<UsbIdentity> usb = UsbIdentityFromSysfs(sysfsRoot, port.portName)) {
            port.hasVendorId = port.hasProductId = true;
            port.vendorId = usb->vendorId;
            port.productId = usb->productId;
            port.serialNumber = usb->serialNumber;
        }
        ports.push_back(std::move(port));
    }
    // Names compare character by character, so "ttyUSB10" comes before "ttyUSB2".
    std::sort(ports.begin(), ports.end(),
              [](const PortRecord& a, const PortRecord& b) { return a.portName < b.portName; });
    return ports;
}
