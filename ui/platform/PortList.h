// The port list of the main window as a pure function: which serial ports
// belong to a Pelorus device (USB vendor 0x2184, product 0x0011) and the text
// of each entry, "<port> (SN: <serial>)". The records come from the system's
// port enumeration (PortSource.h); ComPortsDropDown of the main window puts
// the result into its combo box.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

inline constexpr uint16_t kPelorusVendorId = 0x2184;
inline constexpr uint16_t kPelorusProductId = 0x0011;

// One serial port as the system reports it.
struct PortRecord {
    QString portName;       // "ttyACM0"
    bool hasVendorId = false;
    uint16_t vendorId = 0;
    bool hasProductId = false;
    uint16_t productId = 0;
    QString serialNumber;   // the USB serial number, "" when there is none
};

// "ttyACM0 (SN: 1024)"
QString PortListItem(const QString& portName, int serialNumber);

struct PortListResult {
    QStringList items;  // entries in enumeration order
    // Set when a matching device's serial number is not an integer: the list
    // ends before that device and error holds the conversion error's text.
    bool failed = false;
    QString error;
};

PortListResult BuildPortList(const std::vector<PortRecord>& ports);
