#include "system/win32/setupapi_ports.h"

// windows.h first: setupapi.h and devguid.h build on its types.
#include <windows.h>

#include <devguid.h>
#include <setupapi.h>

#include <string>

#include "ports/device_instance_ids.h"

namespace {

// A value that does not fit is not read: its device is left out.
constexpr DWORD kTextSize = 260;

// A text of at most kTextSize bytes; the buffer has room for a terminator
// the system may leave out.
struct Text {
    char bytes[kTextSize + 2] = {};
    std::string str() const { return bytes; }
};

bool ReadPortName(HDEVINFO devices, SP_DEVINFO_DATA& device, Text& portName) {
    HKEY key = ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return false;
    DWORD size = kTextSize;
    DWORD type = 0;
    const bool read = ::RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(portName.bytes),
                                         &size) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return read && type == REG_SZ;
}

}  // namespace

std::vector<PortRecord> SetupApiSerialPorts() {
    std::vector<PortRecord> ports;
    HDEVINFO devices = ::SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) return ports;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        // A list of texts; the first one counts.
        Text hardwareId;
        if (!::SetupDiGetDeviceRegistryPropertyA(devices, &device, SPDRP_HARDWAREID, nullptr,
                                                 reinterpret_cast<BYTE*>(hardwareId.bytes), kTextSize, nullptr))
            continue;
        Text instanceId;
        if (!::SetupDiGetDeviceInstanceIdA(devices, &device, instanceId.bytes, kTextSize, nullptr)) continue;
        Text portName;
        if (!ReadPortName(devices, device, portName)) continue;
        ports.push_back(PortRecordOfDevice(hardwareId.str(), instanceId.str(), portName.str()));
    }
    ::SetupDiDestroyDeviceInfoList(devices);
    return ports;
}
