// Serial ports and their USB identity read straight from sysfs, without
// opening any port (an open would raise DTR and RTS). The command line lists
// ports from here; the window asks QSerialPortInfo first and reads the USB
// identity from here where udev keeps no database (containers, minimal
// systems) and the enumeration reports no vendor, product or serial number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ports/port_list.h"

struct UsbIdentity {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string serialNumber;  // "" when the device has none
};

// sysfsRoot is "/sys" on a real system; portName is "ttyACM0". The identity
// is that of the USB device above the tty's interface; none for a port that
// is not on USB or not in sysfs.
std::optional<UsbIdentity> UsbIdentityFromSysfs(const std::string& sysfsRoot, const std::string& portName);

// The serial ports present: every tty with a device behind it (virtual
// consoles and pseudo-terminals have none), except the placeholders of the
// built-in UART driver that have no UART. Sorted by name, with the USB
// identity where there is one.
std::vector<PortRecord> SysfsSerialPorts(const std::string& sysfsRoot);
