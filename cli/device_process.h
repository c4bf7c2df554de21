// A device's own process in a batch: this program started again with the
// given arguments, its standard output and standard error coming back
// through pipes, standard input shared. It runs in a process group of its
// own, so a terminal's Ctrl-C reaches only the parent, which decides. One file per platform
// (device_process_posix.cpp: posix_spawn; device_process_win32.cpp:
// CreateProcessW).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "cli/device_batch.h"

class DeviceProcess {
public:
    virtual ~DeviceProcess() = default;
    // Blocking reads of its standard output and standard error: the count
    // read, 0 at the end (the process closed it or ended).
    virtual int readOutput(char* buffer, int size) = 0;
    virtual int readErrors(char* buffer, int size) = 0;
    // Waits for the end: how it ended (its exit status, a crash or a
    // signal, or why that cannot be known).
    virtual ProcessEnd wait() = 0;
    // Stops it half-way (from any thread; nothing once it has ended).
    virtual void stop() = 0;
};

// Starts this program with `arguments` (after the program's name); null
// with `error` set when it cannot be started.
std::unique_ptr<DeviceProcess> start_device_process(const std::vector<std::string>& arguments, std::string& error);

// The port as the system names it, for telling the same port apart under
// two names (a link to it, /dev/ttyACM0 for ttyACM0; COM7 for \\.\COM7).
std::string system_port_key(const std::string& port);

// Standard error is a terminal that takes cursor movement (on Windows the
// console is switched to it here).
bool redraw_in_place_available();

// The columns of the terminal on standard error; 0 when it is none.
size_t terminal_columns();
