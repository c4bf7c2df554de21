// The ports as the device installation services list them; Windows has no
// sysfs, and a test's tree is followed by the arrivals' watch instead.
#include "ports/system_ports.h"

#include <windows.h>

#include "system/win32/setupapi_ports.h"

const bool kSystemPortsFromSysfs = false;

std::vector<PortRecord> system_ports(const std::string&) { return SetupApiSerialPorts(); }

std::string port_serial_number(const std::string& port) {
    if (port.empty()) return "";
    for (const PortRecord& record : SetupApiSerialPorts())
        if (::lstrcmpiA(record.portName.c_str(), port.c_str()) == 0) return record.serialNumber;
    return "";
}
