// The serial ports as this system lists them, without opening any: sysfs on
// Linux (system/linux/system_ports.cpp), the device installation services on
// Windows (system/win32/system_ports.cpp). The command line's `ports` and
// `--all`, the Win32 window's port box and a log's header ask here; the Qt
// window has a listing of its own.
#pragma once

#include <string>
#include <vector>

#include "ports/port_list.h"

// Every serial port the system has, in the system's order. A system that
// reads sysfs reads it under `sysfs_root` ("/sys" but for tests); the others
// ignore it.
std::vector<PortRecord> system_ports(const std::string& sysfs_root = "/sys");

// This system's ports are read under the sysfs root above, so that a test
// can give a tree of its own.
extern const bool kSystemPortsFromSysfs;

// The USB serial number of the device behind `port` ("ttyACM0", a path, a
// name of udev's rule, "COM7"); "" when it has none or is no USB device.
std::string port_serial_number(const std::string& port);
