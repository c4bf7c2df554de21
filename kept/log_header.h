// The header and the outcome of a log file a technician sends: the lines
// around the log's own lines in a window's command log and in the command
// line's --log file (never on standard output). Every one of them begins
// with kLogRecordMark, which no line of the log does, so a reader (or a test)
// can set them apart; lines end in CR LF, as the log's.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// The header's start and its offset, as the callers take them.
#include "kept/local_time.h"

inline constexpr const char* kLogRecordMark = "# ";

struct LogHeader {
    std::time_t started = 0;
    // Minutes east of UTC of the local time at `started`.
    int utc_offset_minutes = 0;
    std::string version;
    std::string system;
    std::string port;           // "" when no port was opened
    std::string serial_number;  // "" where not known
    std::string image_name;     // "" when no image was read
    std::optional<uint64_t> image_size;
    std::string image_md5;  // "" when it was not read whole
};

struct LogOutcome {
    std::vector<std::string> messages;  // what the user was shown, in order
    double seconds = 0;
    std::optional<int> exit_status;  // the command line's
};

// "# Pelorus Wi-Fi Firmware Update 0.1.0\r\n# Начало: 2026-12-17 05:40:05 +03:00\r\n..."
std::string log_header_text(const LogHeader& header);
std::string log_outcome_text(const LogOutcome& outcome);
