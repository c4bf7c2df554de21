/*
 * Gives writers turns at a file through an exclusive lock on its whole range. LockedFile::open()
 * retries up to one deadline, then checks that the handle it locked and the path still mean the
 * same file before keeping the handle. size(), read() and append() work on that handle, while
 * remove() goes by the stored path. The lock lasts until close(), which the destructor and the
 * next open() call too. Most failures come back as a reason for the user, made from the Windows
 * error code; size() and read() give none.
 */
#include <windows.h>

#include <algorithm>
#include <thread>

#include "kept/record_file.h"
#include "link/wide_text.h"

namespace {

using Clock = std::chrono::steady_clock;

HANDLE handleOf(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::string systemReason(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED: return "нет права на запись (или файл только для чтения)";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return "файл занят другой программой (открыт в таблице?)";
        case ERROR_PATH_NOT_FOUND: return "папка не существует и не создаётся";
        case ERROR_FILE_NOT_FOUND: return "файла нет";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return "нет места на диске";
        case ERROR_WRITE_PROTECT: return "диск защищён от записи";
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS: return "файл с таким именем уже есть";
        default: return "ошибка Windows " + std::to_string(error);
    }
}

bool isFolder(const std::wstring& path) {
    // INVALID_FILE_ATTRIBUTES has every bit set, the folder bit included, so it must be ruled out
    // or a missing path would pass for a folder.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The handle still names the file at `path`: not removed (pending delete)
// nor renamed by another writer while this one waited for the lock.
bool stillThere(HANDLE file, const std::wstring& path) {
    FILE_STANDARD_INFO standard{};
    if (::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) &&
        (standard.DeletePending || standard.NumberOfLinks == 0))
        return false;
    // Two handles name the same file when the volume serial number and both halves of the file
    // index agree. If another writer renamed the file and a new one took its place, the path opens
    // but the index differs.
    BY_HANDLE_FILE_INFORMATION held{}, named{};
    if (!::GetFileInformationByHandle(file, &held)) return false;
    const HANDLE other = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    const bool same = ::GetFileInformationByHandle(other, &named) &&
                      held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                      held.nFileIndexHigh == named.nFileIndexHigh && held.nFileIndexLow == named.nFileIndexLow;
    ::CloseHandle(other);
    return same;
}

}  // namespace

LockedFile::~LockedFile() { close(); }

bool LockedFile::is_open() const { return handleOf(handle_) != INVALID_HANDLE_VALUE; }

// Unlocks the same range open() locked, from offset 0. Resetting handle_ makes a second call do
// nothing.
void LockedFile::close() {
    if (!is_open()) return;
    OVERLAPPED range{};
    ::UnlockFileEx(handleOf(handle_), 0, MAXDWORD, MAXDWORD, &range);
    ::CloseHandle(handleOf(handle_));
    handle_ = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
}

// Locked means the handle is kept; Held means another program or writer has the file; Failed is
// the rest. With a patience of 50 ms the lock is tried about every 10 ms until then, and at least
// once however short the patience. All retries share the one deadline.
LockedFile::Opened LockedFile::open(const std::string& path, bool create, std::chrono::milliseconds patience,
                                    std::string& reason) {
    close();
    path_ = path;
    const std::wstring wide = wide_from_utf8(path);
    const auto give_up = Clock::now() + patience;
    for (;;) {
        // Readers and writers may share it (a viewer, our other writers, who
        // go through the lock); a spreadsheet that denies writing makes it
        // Held. Sharing deletion lets a writer that holds the lock rename or
        // remove it.
        const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ | FILE_APPEND_DATA,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD error = ::GetLastError();
            // A folder where the file should be is told as such.
            if (error == ERROR_ACCESS_DENIED && isFolder(wide)) {
                reason = "это папка, а не файл";
                return Opened::Failed;
            }
            // A file another writer has just removed refuses opening until it is gone.
            if (error == ERROR_ACCESS_DENIED && Clock::now() <= give_up) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            reason = systemReason(error);
            // A sharing violation is not waited out: it is reported as Held at the first attempt.
            return error == ERROR_SHARING_VIOLATION ? Opened::Held : Opened::Failed;
        }
        bool locked = false;
        for (;;) {
            OVERLAPPED range{};  // from the file's start, the whole of it
            // Failing immediately keeps the wait in this loop's hands; a blocking lock could
            // outlast the deadline.
            if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &range)) {
                locked = true;
                break;
            }
            const DWORD error = ::GetLastError();
            if (error != ERROR_LOCK_VIOLATION || Clock::now() > give_up) {
                ::CloseHandle(file);
                reason = systemReason(error);
                return error == ERROR_LOCK_VIOLATION ? Opened::Held : Opened::Failed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The lock may have been won on a file that was renamed or removed during the wait. Such a
        // handle is dropped and the path opened afresh, which with `create` may make a new file.
        if (locked && stillThere(file, wide)) {
            handle_ = reinterpret_cast<intptr_t>(file);
            return Opened::Locked;
        }
        OVERLAPPED range{};
        ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &range);
        ::CloseHandle(file);
        if (Clock::now() > give_up) {
            reason = systemReason(ERROR_SHARING_VIOLATION);
            return Opened::Held;
        }
    }
}

uint64_t LockedFile::size() {
    LARGE_INTEGER size{};
    // 0 stands for an empty file, a closed one and a failed query alike.
    return is_open() && ::GetFileSizeEx(handleOf(handle_), &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
}

// Returns fewer than `count` bytes when the file ends first or a read fails, and an empty string
// when the file is not open.
std::string LockedFile::read(uint64_t offset, size_t count) {
    std::string text(count, '\0');
    size_t done = 0;
    while (is_open() && done < count) {
        // On this synchronous handle the structure only carries the position: 0x100000005 becomes
        // Offset 5 and OffsetHigh 1.
        OVERLAPPED at{};
        const uint64_t from = offset + done;
        at.Offset = static_cast<DWORD>(from);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        DWORD got = 0;
        // At most 1 MiB a call, which also keeps the length within a DWORD.
        const DWORD asked = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 20));
        if (!::ReadFile(handleOf(handle_), text.data() + done, asked, &got, &at) || got == 0) break;
        done += got;
    }
    text.resize(done);
    return text;
}

// The handle has the right to append but not to write elsewhere, so text lands at the end wherever
// read() left the position. Empty text only flushes. If the flush fails, the text may already be
// in the file although the result is false.
bool LockedFile::append(const std::string& text, std::string& reason) {
    DWORD written = 0;
    if (!text.empty() &&
        !(::WriteFile(handleOf(handle_), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
          written == text.size())) {
        reason = systemReason(::GetLastError());
        return false;
    }
    if (!::FlushFileBuffers(handleOf(handle_))) {
        reason = "не удалось сохранить на диск";
        return false;
    }
    return true;
}

// Leaves this handle open and its lock held until close().
bool LockedFile::remove(std::string& reason) {
    // Every handle shares deletion: the file goes when the last is closed,
    // and a writer waiting on it finds it pending deletion.
    if (::DeleteFileW(wide_from_utf8(path_).c_str())) return true;
    reason = systemReason(::GetLastError());
    return false;
}

// Without the replace flag the move fails when `to` already exists, so no file is overwritten. An
// empty result means success.
std::string record_file_rename(const std::string& from, const std::string& to) {
    return ::MoveFileExW(wide_from_utf8(from).c_str(), wide_from_utf8(to).c_str(), MOVEFILE_WRITE_THROUGH)
               ? ""
               : systemReason(::GetLastError());
}
