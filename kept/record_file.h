// The record of updates' file work, one file per system: a file held open
// under an exclusive lock that separates every writer, other processes and
// other threads of this one alike (system/posix/record_file.cpp: open file
// description locks, F_OFD_SETLK, which also survive another close of the
// same file in the process; system/win32/record_file.cpp: LockFileEx on a
// handle of its own). The lock covers the whole file and is let go when the
// object ends. Texts are the system's reasons in Russian.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class LockedFile {
public:
    enum class Opened {
        Locked,  // open and locked: ours until this object ends
        Held,    // another program holds it (its lock, or on Windows a share mode that denies writing)
        Failed,  // it cannot be opened for writing at all
    };

    LockedFile() = default;
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // Opens `path` (UTF-8) for reading and appending (made when missing and
    // `create`) and takes its lock, waiting up to `patience` for another
    // writer's. A file renamed or removed by another writer while this one
    // waited is opened again at its path. `reason`: why not, when not Locked.
    Opened open(const std::string& path, bool create, std::chrono::milliseconds patience, std::string& reason);
    bool is_open() const;

    uint64_t size();
    // Up to `count` bytes from `offset`.
    std::string read(uint64_t offset, size_t count);
    // Appends the whole text in one write and puts it on the disk; false with `reason`.
    bool append(const std::string& text, std::string& reason);
    // Removes the file while it is held (its lock is let go when this ends),
    // so that no writer waiting for it appends to what is gone.
    bool remove(std::string& reason);
    // Lets the lock go and closes.
    void close();

private:
    // The system's own: a descriptor, or a HANDLE's value; -1 when closed
    // (which is also INVALID_HANDLE_VALUE).
    intptr_t handle_ = -1;
    std::string path_;
};

// Renames `from` to `to`, which must not exist; "" or why not.
std::string record_file_rename(const std::string& from, const std::string& to);
