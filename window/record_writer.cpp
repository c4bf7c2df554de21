/*
 * Hands rows from append() to one thread through a queue under the mutex, with the condition
 * variable to wake it.
 */
#include "window/record_writer.h"

// The thread member is declared last, so run() starts with the other members ready.
RecordWriter::RecordWriter(std::function<std::string(const UpdateRecordRow& row)> write,
                           std::function<void(const std::string& notice)> tell)
    : write_(std::move(write)), tell_(std::move(tell)), thread_([this] { run(); }) {}

RecordWriter::~RecordWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    queued_.notify_one();
    thread_.join();
}

void RecordWriter::append(UpdateRecordRow row) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rows_.push_back(std::move(row));
    }
    queued_.notify_one();
}

void RecordWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return ending_ || !rows_.empty(); });
        // Empty here means ending: rows still queued are written first.
        if (rows_.empty()) return;
        UpdateRecordRow row = std::move(rows_.front());
        rows_.pop_front();
        // Unlocked while writing, so append() need not wait for a slow record.
        lock.unlock();
        const std::string notice = write_(row);
        if (!notice.empty()) tell_(notice);
        lock.lock();
    }
}
