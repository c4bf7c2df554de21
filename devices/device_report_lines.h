// What a device's own process tells its parent on standard error, besides
// its usual messages. Each device of a batch is updated by a process of its
// own: the command line's program (started by itself or by the
// several-devices window) with one --port and the hidden --report-progress,
// which makes it write "@progress N" lines between its messages, the phase
// it enters, and at its end how the update went. The parent gathers those
// lines, draws them and, at the end, shows each device's own messages and
// writes the record's rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kept/update_record.h"
#include "loader/progress.h"

// The hidden option of a device's own process, its progress lines and the
// lines that name what it is doing ("@phase writing").
inline constexpr const char* kReportProgressOption = "--report-progress";
inline constexpr const char* kProgressLinePrefix = "@progress ";
inline constexpr const char* kPhaseLinePrefix = "@phase ";

// The line a device's process writes when its update enters `phase`.
std::string phase_line(LoaderPhase phase);

// The line a device's process of flash writes at its end, for its parent's
// record: the way, the outcome, and the size and MD5 of the image it read
// ("-" for none): "@record compressed success 8192 0cc175b9c0f1b6a831c399e269772661".
inline constexpr const char* kRecordLinePrefix = "@record ";
std::string record_line(UpdateWay way, UpdateOutcome outcome, std::optional<uint64_t> image_size = std::nullopt,
                        const std::string& image_md5 = "");
// The line it writes as soon as it has read its image, so that a process
// stopped half-way is recorded with what it was writing:
// "@image 8192 0cc175b9c0f1b6a831c399e269772661".
inline constexpr const char* kImageLinePrefix = "@image ";
std::string image_line(std::optional<uint64_t> image_size, const std::string& image_md5);

// One line of a device's standard error: a progress report, the phase it
// entered (its word: "стирание", "запись"...) or a message line (CR dropped:
// the packaged image's "...\r\nERROR=13" is two lines).
struct DeviceLine {
    std::optional<int> percent;
    std::string stage;
    std::string text;
    std::optional<UpdateWay> way;          // a record line: how the update went
    std::optional<UpdateOutcome> outcome;
    std::optional<uint64_t> image_size{};  // an image line, or a record line that names it: what it read
    std::string image_md5{};
    bool image = false;                    // an image line
};
DeviceLine parse_device_line(std::string line);
