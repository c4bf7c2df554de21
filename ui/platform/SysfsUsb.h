// The USB identity of a tty read straight from sysfs. Where udev keeps no
// database (containers, minimal systems) the port enumeration reports no
// vendor, product or serial number; the same values are in sysfs, in the
// USB device directory above the tty's interface.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

struct UsbIdentity {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    QString serialNumber;  // "" when the device has none
};

// sysfsRoot is "/sys" on a real system; portName is "ttyACM0".
std::optional<UsbIdentity> UsbIdentityFromSysfs(const QString& sysfsRoot, const QString& portName);
