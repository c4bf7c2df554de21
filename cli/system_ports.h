// The serial ports the system has, as `ports` lists them and `--all` takes
// them: sysfs on Linux (from `sysfs_root`, "/sys" but for tests), the device
// installation services on Windows.
#pragma once

#include <string>
#include <vector>

#include "ports/port_list.h"

std::vector<PortRecord> system_ports(const std::string& sysfs_root);
