// What a command's log file says around the log's own lines: the port, the
// image and the messages the user was shown, noted by whichever layer knows
// them (the port's open, the image's read, a front end's message box) while
// the command runs. A log file (flow/command_log_file.h) starts a record
// when it opens and reads it when it closes to write its header and outcome.
// Any thread may note; the record is one per process, as the log is.
#pragma once

#include <string>
#include <vector>

struct LogRecord {
    std::string port;                   // as the user named it, the last one opened
    std::string image_path;             // the image read for the command, UTF-8
    std::vector<std::string> messages;  // what the user was shown, in order
};

// Forgets what was noted: a new command begins.
void log_record_start();
void log_record_port(const std::string& port);
void log_record_image(const std::string& path);
void log_record_message(const std::string& text);
LogRecord log_record();
