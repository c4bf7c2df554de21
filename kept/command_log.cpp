/*
 * Adds a command's own file to the diagnostic log for as long as the object lives, then puts back
 * the copy target that was set before.
 */
#include "kept/command_log.h"

#include <ctime>

#include "kept/command_logs.h"
#include "kept/log_file_record.h"
#include "link/diag.h"
#include "link/utf8_path.h"

CommandLog::CommandLog() {
    path_ = new_command_log(command_log_folder(), std::time(nullptr));
    if (path_.empty()) return;
    file_ = utf8_fopen(path_, "w+b");
    if (!file_) {
        path_.clear();
        return;
    }
    record_ = std::make_unique<LogFileRecord>(file_);
    previous_copy_ = diag_set_copy(file_);
}

CommandLog::~CommandLog() {
    if (!file_) return;
    // The copy leaves this file before fclose, or later log lines would go to a closed FILE;
    // record_ also finishes first, since it writes through file_.
    diag_set_copy(previous_copy_);
    diag_flush();
    record_->finish();
    record_.reset();
    std::fclose(file_);
}
