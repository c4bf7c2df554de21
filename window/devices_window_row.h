// The several-devices window's row as its flow keeps it (devices_window.h):
// the device, the process that updates it and what that process said.
// Shared by the flow's files only.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devices/device_status.h"
#include "devices/device_process.h"

struct DevicesWindowRow {
    unsigned id = 0;
    DeviceStatus status;
    bool started = false;  // updated, or being updated, in this window
    bool gone = false;     // unplugged since it was last updated
    bool typed = false;    // its port was typed in: kept when the list is taken again
    std::string skipped;   // why the watch left it out, while it was not updated since
    std::string open_as;   // what its process opens: the port, or the path the arrival source gave
    std::string rule_serial;  // the serial number its update is known by to the replug rule
    // Another device came on its port while its process ran: its update
    // starts when that process has ended (its number and what to open).
    bool deferred = false;
    std::string deferred_serial;
    std::string deferred_open_as;
    std::vector<std::string> options;  // its process's, for the record
    std::unique_ptr<DeviceProcess> process;
    std::thread reader;
    std::chrono::steady_clock::time_point began;

    bool running() const { return reader.joinable(); }
};
