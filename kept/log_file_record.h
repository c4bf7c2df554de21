// A log file with its header and outcome (kept/log_header.h) around the
// log's own lines, which are written to it as they come. Made when the file
// has been opened, before the command's first log line; finish() (or the
// destructor) puts the header before those lines, from what the command
// noted meanwhile (link/log_record.h), and the outcome after them. A crash
// leaves the log's lines without them.
#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

class LogFileRecord {
public:
    // `file` is open for reading and writing, empty; it stays the caller's.
    explicit LogFileRecord(std::FILE* file);
    ~LogFileRecord();
    LogFileRecord(const LogFileRecord&) = delete;
    LogFileRecord& operator=(const LogFileRecord&) = delete;

    // Writes the header and the outcome; `exit_status`: the command line's.
    // Once only; later calls do nothing.
    void finish(std::optional<int> exit_status = std::nullopt);

private:
    std::FILE* file_;
    std::time_t started_;
    std::chrono::steady_clock::time_point clock_started_;
    bool finished_ = false;
};
