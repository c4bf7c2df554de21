// While a command of the window runs, its diagnostic log goes to a file of
// its own (flow/command_logs.h) as well as to standard output.
#pragma once

#include <cstdio>
#include <string>

class CommandLog {
public:
    // Opens the command's file and sends the log to both; without a file
    // the log goes on as before.
    CommandLog();
    // Puts the log back where it was and closes the file.
    ~CommandLog();
    CommandLog(const CommandLog&) = delete;
    CommandLog& operator=(const CommandLog&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::FILE* tee_ = nullptr;
    std::FILE* previous_ = nullptr;
};
