/*
 * Keeps one process-wide record behind a mutex: a start resets it, later notes replace the port or
 * image or append a message, and a read hands back a copy.
 */
#include "link/log_record.h"

#include <mutex>

namespace {

std::mutex record_mutex;
LogRecord current;

}  // namespace

void log_record_start() {
    std::lock_guard<std::mutex> lock(record_mutex);
    current = LogRecord{};
}

void log_record_port(const std::string& port) {
    std::lock_guard<std::mutex> lock(record_mutex);
    current.port = port;
}

void log_record_image(const std::string& path, std::optional<uint64_t> size, const std::string& md5) {
    std::lock_guard<std::mutex> lock(record_mutex);
    current.image_path = path;
    current.image_size = size;
    current.image_md5 = md5;
}

void log_record_message(const std::string& text) {
    std::lock_guard<std::mutex> lock(record_mutex);
    current.messages.push_back(text);
}

LogRecord log_record() {
    std::lock_guard<std::mutex> lock(record_mutex);
    // Copied while the lock is held, so the caller's record stays unchanged while other threads go
    // on noting.
    return current;
}
