// The ports as sysfs lists them: the tty class, and the USB device above
// each tty's interface.
#include "ports/system_ports.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "link/serialport.h"
#include "ports/sysfs_ports.h"

const bool kSystemPortsFromSysfs = true;

std::vector<PortRecord> system_ports(const std::string& sysfs_root) { return SysfsSerialPorts(sysfs_root); }

std::string port_serial_number(const std::string& port) {
    if (port.empty()) return "";
    // A name of udev's rule (/dev/pelorus-1024) leads to the tty itself.
    std::error_code error;
    std::filesystem::path device = serialport_device_path(port);
    const std::filesystem::path target = std::filesystem::canonical(device, error);
    if (!error) device = target;
    const std::optional<UsbIdentity> identity = UsbIdentityFromSysfs("/sys", device.filename().string());
    return identity ? identity->serialNumber : "";
}
