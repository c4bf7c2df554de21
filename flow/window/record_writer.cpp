/*
 * Moves rows from the caller to the record through a locked queue, which write() empties on its
 * own thread, first in, first out.
 */
#include "flow/window/record_writer.h"

// thread_ is declared last, so the mutex and queue exist before write() uses them.
RecordWriter::RecordWriter(UpdateRecord record, std::function<void(const std::string& problem)> problem)
    : record_(std::move(record)), problem_(std::move(problem)), thread_([this] { write(); }) {}

RecordWriter::~RecordWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    queued_.notify_one();
    thread_.join();
}

void RecordWriter::append(UpdateRecordRow row, std::string image_path) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rows_.emplace_back(std::move(row), std::move(image_path));
    }
    queued_.notify_one();
}

void RecordWriter::write() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return ending_ || !rows_.empty(); });
        // Empty here means ending: queued rows are written before the thread returns.
        if (rows_.empty()) return;
        auto [row, image_path] = std::move(rows_.front());
        rows_.pop_front();
        // Unlocked during the file work, so append does not wait for the disk.
        lock.unlock();
        fill_image_facts(row, image_path);
        const std::string problem = record_.append(row);
        if (!problem.empty()) problem_(problem);
        lock.lock();
    }
}
