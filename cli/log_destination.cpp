/*
 * Picks the log's stream from the --log target and tells whether it is a terminal.
 */
#include "cli/log_destination.h"

#include <cerrno>
#include <cstring>

#include "cli/console.h"
#include "link/utf8_path.h"

bool LogDestination::open(const std::string& target, std::string& error) {
    if (target == "-") {
        // Borrowed, not owned: file_ stays empty, so standard error is never closed here.
        stream_ = stderr;
        return true;
    }
    std::FILE* file = utf8_fopen(target, "w+b");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    file_.reset(file);
    stream_ = file;
    return true;
}

bool LogDestination::onTerminal() const { return stream_ && is_terminal(stream_); }
