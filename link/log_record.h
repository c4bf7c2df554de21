// What a command's log file says around the log's own lines: the port, the
// image and the messages the user was shown, noted by whichever layer knows
// them (the port's open, the image's read, a front end's message box) while
// the command runs. A log file (kept/command_log.h) starts a record
// when it opens and reads it when it closes to write its header and outcome.
// Any thread may note; the record is one per process, as the log is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct LogRecord {
    std::string port;                   // as the user named it, the last one opened
    std::string image_path;             // the image the command read to send or check, UTF-8
    std::optional<uint64_t> image_size;  // of the bytes read then (none: not read)
    std::string image_md5;               // "" when not known
    std::vector<std::string> messages;  // what the user was shown, in order
};

// Forgets what was noted: a new command begins.
void log_record_start();
void log_record_port(const std::string& port);
// The command's image, as it was read: its size and MD5 (none, "" when it
// could not be read).
void log_record_image(const std::string& path, std::optional<uint64_t> size = std::nullopt,
                      const std::string& md5 = "");
void log_record_message(const std::string& text);
LogRecord log_record();
