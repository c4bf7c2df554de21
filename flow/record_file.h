// The record of updates' file work, one file per platform
// (record_file_posix.cpp: fcntl locks; record_file_win32.cpp: LockFileEx):
// a row appended whole under an exclusive lock and flushed to disk, the
// file's start (byte-order mark and header) written first when it is empty.
// The results are the system's reasons in Russian, "" for none.
#pragma once

#include <string>

// Opens the file at `path` (UTF-8) for appending, creating it with `start`
// when it is new, and takes its lock without waiting long.
std::string record_file_check(const std::string& path, const std::string& start);

// Appends `row` as above.
std::string record_file_append(const std::string& path, const std::string& start, const std::string& row);
