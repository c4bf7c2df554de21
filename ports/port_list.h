// The device's port list as a pure function, shared by the main window's
// port box and `pelorus-wifi ports`: which serial ports belong to a Pelorus
// device (USB vendor 0x2184, product 0x0011) and the text of each entry,
// "<port> (SN: <serial>)". The records come from the system's enumeration
// (the window: QSerialPortInfo; the command line: sysfs_ports.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint16_t kPelorusVendorId = 0x2184;
inline constexpr uint16_t kPelorusProductId = 0x0011;

// One serial port as the system reports it.
struct PortRecord {
    std::string portName;  // "ttyACM0"
    bool hasVendorId = false;
    uint16_t vendorId = 0;
    bool hasProductId = false;
    uint16_t productId = 0;
    std::string serialNumber;  // the USB serial number, "" when there is none
};

// The port has the device's USB identity.
bool IsPelorusPort(const PortRecord& port);

// "ttyACM0 (SN: 1024)"
std::string PortListItem(const std::string& portName, int serialNumber);

struct PortListResult {
    std::vector<std::string> items;  // entries in enumeration order
    // Set when a matching device's serial number is not an integer: the list
    // ends before that device and error holds the conversion error's text.
    bool failed = false;
    std::string error;
};

PortListResult BuildPortList(const std::vector<PortRecord>& ports);

// Why the list is empty, where the entries would be: the start of the
// command line's note, and, short enough for the 132-pixel box, the window's
// grey hint in the empty port box (never an entry).
inline constexpr const char* kNoPelorusDevice = "Устройство Pelorus не найдено: подключите его";
inline constexpr const char* kNoPelorusDeviceHint = "Подключите Pelorus";
