// Where the port list comes from: the serial ports present now, as plain
// records (QSerialPortInfo::availablePorts on the real system, with the USB
// identity read from sysfs where the enumeration has none). Nothing is
// opened or sent. Tests replace the source with ScopedPortSource to play
// attached devices.
#pragma once

#include "ports/port_list.h"

#include <functional>
#include <vector>

std::vector<PortRecord> AvailablePortRecords();

using PortSource = std::function<std::vector<PortRecord>()>;

class ScopedPortSource {
public:
    explicit ScopedPortSource(PortSource source);
    ~ScopedPortSource();
    ScopedPortSource(const ScopedPortSource&) = delete;
    ScopedPortSource& operator=(const ScopedPortSource&) = delete;

private:
    PortSource previous_;
};
