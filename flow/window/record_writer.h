// The record's rows of a window that updates several devices, appended on a
// thread of their own in the order given: a record locked by another writer
// is waited for there, never on the window's thread, and the image is read
// for its facts there too.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "flow/update_record.h"

class RecordWriter {
public:
    // `problem` gets what went wrong with a row ("" never), on the writer's
    // thread: the caller hands it on to its window.
    RecordWriter(UpdateRecord record, std::function<void(const std::string& problem)> problem);
    // Writes what is still queued, then ends.
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Queues `row`; its image's size and MD5 are read from `image_path` first.
    void append(UpdateRecordRow row, std::string image_path);

private:
    void write();

    UpdateRecord record_;
    std::function<void(const std::string&)> problem_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::pair<UpdateRecordRow, std::string>> rows_;
    bool ending_ = false;
    std::thread thread_;
};
