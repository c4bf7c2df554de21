// Which devices a command that works on devices takes (device_batch_run.h
// runs them): its options (--port any number of times, --all, flash's
// --watch and the tests' hidden ones), the checks of wrong usage, and the
// devices chosen with their serial numbers from the port list.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "devices/device_choice.h"

namespace CLI {
class App;
}

// Adds --port (any number of times), --all and, on Linux, the hidden
// --sysfs-root of the tests to a command that works on devices.
void add_device_options(CLI::App& command, DeviceChoice& choice);
// flash's --watch (and the hidden --device-folder and --udev-control of the tests).
void add_watch_options(CLI::App& command, DeviceChoice& choice);

// The serial number the port list gives for `port` ("" when none); with a
// test tree's device folder (--device-folder), its ports are opened there.
std::string listed_serial(const std::string& sysfs_root, const std::string& port,
                          const std::string& device_folder = "");

// Throws UsageError for a port given twice, --all with --port, or a log on
// standard error (one log per device needs files): to be called before
// anything else is checked, so wrong usage is told as such.
void check_device_choice(const DeviceChoice& choice, const CommandContext& context);

// The devices --port or --all name, each with its serial number; with
// `list_failed` set when the port list ended at an error (told, as `ports`
// tells it; the devices before it are taken).
std::vector<BatchDevice> choose_devices(const DeviceChoice& choice, bool& list_failed);
