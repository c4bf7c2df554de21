// flash, verify and settings on several devices at once (--port given more
// than once, or --all): one process per device, its progress gathered and
// drawn, then a summary (the rules in device_batch.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "flow/device_batch.h"
#include "flow/update_record.h"

namespace CLI {
class App;
}

// Adds --port (any number of times), --all and, on Linux, the hidden
// --sysfs-root of the tests to a command that works on devices.
void add_device_options(CLI::App& command, DeviceChoice& choice);
// flash's --watch (and the hidden --device-folder of the tests).
void add_watch_options(CLI::App& command, DeviceChoice& choice);

struct BatchJob {
    std::string command;            // "flash"
    std::vector<std::string> rest;  // the command's own options, then "--" and its file
    std::optional<UpdateRecord> record;  // flash: a row per device, written as each ends
    std::string image;                   // flash: the image, for the record
};

// The serial number the port list gives for `port` ("" when none).
std::string listed_serial(const std::string& sysfs_root, const std::string& port);

// Throws UsageError for a port given twice, --all with --port, or a log on
// standard error (one log per device needs files): to be called before
// anything else is checked, so wrong usage is told as such.
void check_device_choice(const DeviceChoice& choice, const CommandContext& context);

// Runs the job on every device chosen (checking the choice first), or with
// --watch on every one plugged in until Ctrl-C; 0 when every device
// succeeded, else 1. Ctrl-C lets the devices' work end (a second one stops
// it), then the summary follows.
int run_device_batch(const BatchJob& job, const DeviceChoice& choice, const CommandContext& context);
