// What the parent of a batch knows of one device: its state, progress and
// messages as its process's lines and end tell them, the outcome those make,
// and the record's row written from them. The command line's batch and the
// several-devices window keep one of these per device.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "devices/device_choice.h"
#include "devices/process_end.h"
#include "kept/update_record.h"

enum class DeviceState { Starting, Working, Succeeded, Failed };

// What the parent knows of one device.
struct DeviceStatus {
    BatchDevice device;
    DeviceState state = DeviceState::Starting;
    int percent = -1;                  // none reported yet
    std::vector<std::string> messages;  // its own messages, in order
    double seconds = 0;                 // from its start to its end (or now)
    std::string stage;                  // Working: what its process said it does ("запись")
    ProcessEnd end;                     // Succeeded, Failed: how its process ended
    std::optional<UpdateWay> way;       // as its record line said
    std::optional<UpdateOutcome> outcome;
    std::optional<uint64_t> image_size{};  // as its image or record line said
    std::string image_md5{};
    // Its parent asked its process to stop (a second Ctrl-C, the
    // several-devices window's "Стоп"): the outcome that says so, shown when
    // the process did not tell its own (it had to be ended by force); "" when not.
    std::string stopped;
};

// A line of the device's process taken into its status. The state follows
// what the process says it does, not its first percentage: a bar at 0 %
// comes before the module has answered.
void apply_device_line(DeviceStatus& status, const std::string& line);
// Its process's end, `seconds` after its start.
void apply_process_end(DeviceStatus& status, const ProcessEnd& end, double seconds);

// The outcome for the record: what the process said, unless its end says
// otherwise (a process that did not exit with 0 did not succeed).
UpdateOutcome recorded_outcome(const DeviceStatus& status);

// The record's row of a device whose process has ended: the image's name
// from `image_row`, the rest from its status (the image's size and MD5 as
// its process read it; its whole outcome as the message); `rest` are the
// options its process was given (a process that never said how it went
// updated the normal way, the package's or, with --fast, a fast one, or
// wrote nothing when it never reached a writing phase); `now` its end.
UpdateRecordRow device_record_row(const DeviceStatus& status, const UpdateRecordRow& image_row,
                                  const std::vector<std::string>& rest, std::time_t now);

// The word for the device's state: its stage while it works.
std::string state_word(const DeviceStatus& status);

// The outcome of a device for the summary: its own messages, then what its
// process's end adds (process_end_text).
std::vector<std::string> device_outcome(const DeviceStatus& status);
