/*
 * Copies the diagnostic log into a new file while the object lives, through a custom stdio stream
 * that writes each block to the file and to the earlier output. Objects must end in reverse order
 * of creation, since each puts back the output it found.
 */
#include "ui/CommandLog.h"

#include "flow/command_logs.h"
#include "link/diag.h"

#include <ctime>

namespace {

struct Tee {
    std::FILE* file;
    std::FILE* other;  // where the log went before; may be null
};

ssize_t teeWrite(void* cookie, const char* data, size_t size) {
    auto* tee = static_cast<Tee*>(cookie);
    std::fwrite(data, 1, size, tee->file);
    // Flushed at each write, so the file is current while the command runs.
    std::fflush(tee->file);
    if (tee->other) std::fwrite(data, 1, size, tee->other);
    // The log never fails its writer.
    return static_cast<ssize_t>(size);
}

int teeClose(void* cookie) {
    auto* tee = static_cast<Tee*>(cookie);
    // Only the file belongs to the tee; `other` stays open for its owner.
    std::fclose(tee->file);
    delete tee;
    return 0;
}

}  // namespace

CommandLog::CommandLog() {
    path_ = new_command_log(command_log_folder(), std::time(nullptr));
    if (path_.empty()) return;
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    if (!file) {
        path_.clear();
        return;
    }
    previous_ = diag_output();
    auto* tee = new Tee{file, previous_};
    tee_ = fopencookie(tee, "w", cookie_io_functions_t{nullptr, teeWrite, nullptr, teeClose});
    if (!tee_) {
        std::fclose(file);
        delete tee;
        path_.clear();
        return;
    }
    diag_set_output(tee_);
}

CommandLog::~CommandLog() {
    if (!tee_) return;
    // The log leaves the tee before it closes, so nothing writes to a closed stream. Closing may
    // still push buffered text into previous_, hence the flush last.
    diag_set_output(previous_);
    std::fclose(tee_);
    if (previous_) std::fflush(previous_);
}
