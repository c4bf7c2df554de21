// Another program that holds a file with a lock of its own, as a
// spreadsheet or a script takes one (a process's record lock over the whole
// file): a child process that takes it at once and keeps it until
// release(). The file is made when missing.
#pragma once

#include <string>
#include <sys/types.h>

class FileHolder {
public:
    explicit FileHolder(const std::string& path);
    ~FileHolder();
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

    // The lock was taken.
    bool held() const { return held_; }
    // Lets it go and waits for the holder to end.
    void release();

private:
    int go_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool held_ = false;
};
