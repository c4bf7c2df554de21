// The record's rows of a window that updates several devices, appended on a
// thread of their own in the order given: a record locked by another writer
// is waited for there, never on the window's thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "kept/update_record.h"

class RecordWriter {
public:
    // `write` writes one row and returns what to tell of it ("" for
    // nothing); `tell` gets that text, on the writer's thread: the caller
    // hands it on to its window.
    RecordWriter(std::function<std::string(const UpdateRecordRow& row)> write,
                 std::function<void(const std::string& notice)> tell);
    // Writes what is still queued, then ends.
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Queues `row`.
    void append(UpdateRecordRow row);

private:
    void run();

    std::function<std::string(const UpdateRecordRow&)> write_;
    std::function<void(const std::string&)> tell_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<UpdateRecordRow> rows_;
    bool ending_ = false;
    std::thread thread_;
};
