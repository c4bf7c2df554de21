/*
 * Supplies port records from the installed source or, when that is empty, from Qt's enumeration
 * completed with sysfs data. The list is built anew on each call, and ports without a USB identity
 * stay in it.
 */
#include "ui/platform/PortSource.h"

#include "ports/sysfs_ports.h"

#include <QSerialPortInfo>

#include <optional>
#include <utility>

namespace {

PortSource& installedSource() {
    static PortSource source;
    return source;
}

std::vector<PortRecord> systemPorts() {
    std::vector<PortRecord> records;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortRecord r;
        r.portName = info.portName().toStdString();
        r.hasVendorId = info.hasVendorIdentifier();
        r.vendorId = info.vendorIdentifier();
        r.hasProductId = info.hasProductIdentifier();
        r.productId = info.productIdentifier();
        r.serialNumber = info.serialNumber().toStdString();
        // Without udev's database the enumeration knows no USB identity.
        if (!r.hasVendorId || !r.hasProductId || r.serialNumber.empty()) {
            // One missing field is enough to replace all three, so the identifiers and serial
            // number come from the same lookup. If sysfs has no answer, the record keeps what Qt
            // reported.
            if (std::optional<UsbIdentity> usb = UsbIdentityFromSysfs("/sys", r.portName)) {
                r.hasVendorId = r.hasProductId = true;
                r.vendorId = usb->vendorId;
                r.productId = usb->productId;
                r.serialNumber = usb->serialNumber;
            }
        }
        records.push_back(std::move(r));
    }
    return records;
}

}  // namespace

std::vector<PortRecord> AvailablePortRecords() {
    return installedSource() ? installedSource()() : systemPorts();
}

// The exchange installs the new source and saves the old one in a single step, for the destructor
// to put back.
ScopedPortSource::ScopedPortSource(PortSource source)
    : previous_(std::exchange(installedSource(), std::move(source))) {}

ScopedPortSource::~ScopedPortSource() {
    installedSource() = std::move(previous_);
}
