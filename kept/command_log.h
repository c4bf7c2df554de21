// While a command of a window runs, its diagnostic log goes to a file of its
// own (command_logs.h) as well as where it went before (the window's
// standard output), with the header and outcome a technician sends
// (log_file_record.h). Both windows make one when a command takes the gate
// and drop it when the command ends.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

class LogFileRecord;

class CommandLog {
public:
    // Opens the command's file in command_log_folder(); without a file the
    // log goes on as before.
    CommandLog();
    // Stops the copy, writes the header and the outcome, closes the file.
    ~CommandLog();
    CommandLog(const CommandLog&) = delete;
    CommandLog& operator=(const CommandLog&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    std::FILE* previous_copy_ = nullptr;
    std::unique_ptr<LogFileRecord> record_;
};
