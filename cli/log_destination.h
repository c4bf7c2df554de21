// The stream of the diagnostic log for a command's --log option: none (no
// option), standard error ("-"), or a file, created or truncated and written
// in binary so the log's CR LF lines stay as they are (and readable, for
// the header written before them at the end). The file is closed
// when the destination goes away.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

class LogDestination {
public:
    LogDestination() = default;

    // Opens `target`; on failure returns false and sets `error` to the reason.
    bool open(const std::string& target, std::string& error);

    std::FILE* stream() const { return stream_; }
    // The log is written to a terminal (standard error on a screen, /dev/tty).
    bool onTerminal() const;

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    std::FILE* stream_ = nullptr;
};
