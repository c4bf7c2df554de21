// flash, verify and settings on several devices at once (--port given more
// than once, or --all): one process per device, its progress gathered and
// drawn, then a summary (the rules in devices/: device_status.h and the
// batch_*.h beside it).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/device_choice.h"
#include "devices/device_choice.h"
#include "kept/update_record.h"

struct BatchJob {
    std::string command;            // "flash"
    std::vector<std::string> rest;  // the command's own options, then "--" and its file
    std::optional<UpdateRecord> record;  // flash: a row per device, written as each ends
    std::string image;                   // flash: the image, for the record
};

// Runs the job on every device chosen (checking the choice first), or with
// --watch on every one plugged in until Ctrl-C; 0 when every device
// succeeded, else 1. Ctrl-C (and SIGTERM, SIGHUP) lets the devices' work end
// (a second Ctrl-C stops it), then the summary follows.
int run_device_batch(const BatchJob& job, const DeviceChoice& choice, const CommandContext& context);
