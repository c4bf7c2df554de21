// What Windows' device installation services tell about a serial port,
// turned into the port list's record (port_list.h): the hardware ID says
// whether the device is a Pelorus (its first 21 characters against
// "USB\VID_2184&PID_0011", without regard to case), and the device instance
// ID carries its serial number after "0011\" (USB\VID_2184&PID_0011\1024).
// Pure text work, so it is tested on every platform; setupapi_ports.cpp
// feeds it on Windows.
#pragma once

#include <string>
#include <string_view>

#include "ports/port_list.h"

// The hardware ID (its first one, where the system gives a list) begins
// with the device's prefix, compared without regard to case.
bool IsPelorusHardwareId(std::string_view hardwareId);

// The instance ID with everything up to and including the first "0011\"
// removed; without one, only its first four characters are removed (what
// is left then is no integer, and the list reports it).
std::string SerialTextOfInstanceId(std::string_view instanceId);

// The record of one port: a Pelorus device gets the device's USB identity
// and the serial text; another USB device the vendor and product that its
// hardware ID names ("USB\VID_0403&PID_6001..."), anything else none.
PortRecord PortRecordOfDevice(std::string_view hardwareId, std::string_view instanceId, std::string portName);
