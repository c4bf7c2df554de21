// What a batch on the command line needs of the system beyond the device
// processes (devices/device_process.h): the port's own name, and the terminal
// the display is drawn on. One file per system (system/posix/device_console.cpp,
// system/win32/device_console.cpp).
#pragma once

#include <cstddef>
#include <string>

#include "devices/device_process.h"

// The port as the system names it, for telling the same port apart under
// two names (a link to it, /dev/ttyACM0 for ttyACM0; COM7 for \\.\COM7).
std::string system_port_key(const std::string& port);

// This system names ports as Windows does (COM7, in any letter case, or
// \\.\COM7), as port_key() and repeated_port() take it.
extern const bool kWindowsPortNames;

// Standard error is a terminal that takes cursor movement (on Windows the
// console is switched to it here).
bool redraw_in_place_available();

// The columns of the terminal on standard error; 0 when it is none.
size_t terminal_columns();
