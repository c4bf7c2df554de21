/*
 * Adds text to a file through one handle per call: openLocked returns it only once the exclusive
 * lock is held, and writeLocked closes it whatever the outcome. Between the two the handle belongs
 * to the caller, who must pass it on. A failed open, lock, write or flush comes back as a readable
 * reason, and an empty string means none of them failed.
 */
#include <windows.h>

#include <chrono>
#include <thread>

#include "flow/record_file.h"
#include "link/utf8_path.h"

namespace {

// Another writer holds the lock for one row; a spreadsheet that keeps the
// file open is told as such instead of being waited for.
constexpr auto kLockPatience = std::chrono::seconds(2);

std::string systemReason(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED: return "нет права на запись (или файл только для чтения)";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return "файл занят другой программой (открыт в таблице?)";
        case ERROR_PATH_NOT_FOUND: return "папка не существует и не создаётся";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return "нет места на диске";
        case ERROR_WRITE_PROTECT: return "диск защищён от записи";
        default: return "ошибка Windows " + std::to_string(error);
    }
}

HANDLE openLocked(const std::string& path, std::string& reason) {
    // Readers may share it (a viewer); writers go through the lock.
    const HANDLE file = ::CreateFileW(wide_from_utf8(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr);
    // A program that opened the file without sharing it for writing makes the open itself fail,
    // and that is reported at once; the patience covers the lock alone.
    if (file == INVALID_HANDLE_VALUE) {
        reason = systemReason(::GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    const auto give_up = std::chrono::steady_clock::now() + kLockPatience;
    for (;;) {
        OVERLAPPED range{};  // from the file's start, the whole of it
        if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &range)) break;
        const DWORD error = ::GetLastError();
        // Only a lock held by someone else is worth another try; with 20 ms between tries, two
        // seconds allow about 100 at most.
        if (error != ERROR_LOCK_VIOLATION || std::chrono::steady_clock::now() > give_up) {
            reason = systemReason(error);
            ::CloseHandle(file);
            return INVALID_HANDLE_VALUE;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return file;
}

std::string writeLocked(HANDLE file, const std::string& start, const std::string& row) {
    LARGE_INTEGER size{};
    std::string text = row;
    // The size is read under the lock, so two programs that start a new file together cannot both
    // write the header.
    if (::GetFileSizeEx(file, &size) && size.QuadPart == 0) text = start + row;
    DWORD written = 0;
    bool ok = text.empty() ||
              (::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size());
    // Taken before the flush, whose own failure would replace the write's error code.
    const DWORD error = ::GetLastError();
    const bool flushed = ::FlushFileBuffers(file) != 0;
    OVERLAPPED range{};
    ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &range);
    ::CloseHandle(file);
    if (!ok) return systemReason(error);
    if (!flushed) return "не удалось сохранить на диск";
    return "";
}

}  // namespace

std::string record_file_check(const std::string& path, const std::string& start) {
    std::string reason;
    const HANDLE file = openLocked(path, reason);
    // With an empty row a file that has content gets nothing added, and only an empty one receives
    // its start.
    return file == INVALID_HANDLE_VALUE ? reason : writeLocked(file, start, "");
}

std::string record_file_append(const std::string& path, const std::string& start, const std::string& row) {
    std::string reason;
    const HANDLE file = openLocked(path, reason);
    return file == INVALID_HANDLE_VALUE ? reason : writeLocked(file, start, row);
}
