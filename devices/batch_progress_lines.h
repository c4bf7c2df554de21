// The batch as the command line draws it while it runs: on a terminal, one
// line per device redrawn in place (port, serial number, bar, state, time);
// off a terminal, a line each time a device's state word changes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "devices/device_status.h"

// The line of one device in the display, its columns as wide as the widest
// port and serial number among `all`:
// "ttyACM0  SN 1024  [##########..........]  50%  запись  0:42".
std::string device_progress_line(const DeviceStatus& status, const std::vector<DeviceStatus>& all);

// Off a terminal, one line per change of its word: "ttyACM0 (SN 1024):
// запись"; the end names the outcome: "ttyACM0 (SN 1024): ошибка: Ошибка
// при прошивке 0".
std::string device_state_line(const DeviceStatus& status);

// The text that redraws `lines` in place of the `drawn` lines drawn before
// (cursor up, each line cleared and written, the cursor left below them).
std::string redraw_text(const std::vector<std::string>& lines, size_t drawn);
