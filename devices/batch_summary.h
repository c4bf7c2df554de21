// The summary the command line prints when a batch has ended: one row per
// device with its whole outcome.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "devices/device_status.h"

// The summary: a header and one row per device (port, serial number, time,
// outcome); an outcome of several lines continues under its column. With a
// `width` (a terminal's columns), lines that would not fit are cut between
// words and go on under the outcome column.
std::string summary_table(const std::vector<DeviceStatus>& devices, size_t width = 0);
