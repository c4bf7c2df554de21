#include "kept/log_file_record.h"


#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "kept/log_header.h"
#include "kept/system_description.h"
#include "link/log_record.h"
#include "link/utf8_path.h"
#include "link/version.h"
#include "ports/system_ports.h"

namespace {

// The image as the header names it: its file name, and the size and MD5 of
// the bytes the command read (the file may have changed since).
void describe_image(const LogRecord& record, LogHeader& header) {
    const std::filesystem::path utf8(std::u8string(record.image_path.begin(), record.image_path.end()));
    const std::u8string name = utf8.filename().u8string();
    header.image_name.assign(name.begin(), name.end());
    header.image_size = record.image_size;
    header.image_md5 = record.image_md5;
}

}  // namespace

LogFileRecord::LogFileRecord(std::FILE* file)
    : file_(file), started_(std::time(nullptr)), clock_started_(std::chrono::steady_clock::now()) {
    log_record_start();
}

LogFileRecord::~LogFileRecord() { finish(); }

void LogFileRecord::finish(std::optional<int> exit_status) {
    if (finished_ || !file_) return;
    finished_ = true;
    const LogRecord record = log_record();

    LogHeader header;
    header.started = started_;
    header.utc_offset_minutes = local_utc_offset_minutes(started_);
    header.version = pelorus_version();
    header.system = system_description();
    header.port = record.port;
    header.serial_number = port_serial_number(record.port);
    if (!record.image_path.empty()) describe_image(record, header);

    LogOutcome outcome;
    outcome.messages = record.messages;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clock_started_).count();
    outcome.exit_status = exit_status;

    // The log's lines as they were written, then the whole file again with
    // the header before them: the file only grows, so nothing old is left.
    std::fflush(file_);
    std::string body;
    std::rewind(file_);
    char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file_)) > 0) body.append(block, got);
    const std::string text = log_header_text(header) + body + log_outcome_text(outcome);
    std::rewind(file_);
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
}
