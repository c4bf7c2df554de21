#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "flow/record_file.h"

namespace {

// Another writer holds the lock for one row; a program that holds it longer
// is told as such instead of being waited for.
constexpr auto kLockPatience = std::chrono::seconds(2);

std::string systemReason(int error) {
    switch (error) {
        case EACCES:
        case EPERM: return "нет права на запись";
        case EROFS: return "файловая система только для чтения";
        case ENOSPC: return "нет места на диске";
        case ENOENT:
        case ENOTDIR: return "папка не существует и не создаётся";
        case EISDIR: return "это папка, а не файл";
        default: return std::strerror(error);
    }
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The file opened for appending and locked; -1 with `reason` set otherwise.
int openLocked(const std::string& path, std::string& reason) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        reason = systemReason(errno);
        return -1;
    }
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const auto give_up = std::chrono::steady_clock::now() + kLockPatience;
    while (::fcntl(fd, F_SETLK, &lock) != 0) {
        if ((errno != EAGAIN && errno != EACCES && errno != EINTR) || std::chrono::steady_clock::now() > give_up) {
            reason = errno == EAGAIN || errno == EACCES ? "файл занят другой программой" : systemReason(errno);
            ::close(fd);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fd;
}

// The start when the file is empty, then `row`, flushed; closing drops the lock.
std::string writeLocked(int fd, const std::string& start, const std::string& row) {
    struct stat info{};
    std::string text = row;
    if (::fstat(fd, &info) == 0 && info.st_size == 0) text = start + row;
    // One write call per row: a reader never sees half a row from us.
    const bool written = text.empty() || writeAll(fd, text);
    const int error = errno;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!written) return systemReason(error);
    if (!synced) return "не удалось сохранить на диск";
    return "";
}

}  // namespace

std::string record_file_check(const std::string& path, const std::string& start) {
    std::string reason;
    const int fd = openLocked(path, reason);
    return fd < 0 ? reason : writeLocked(fd, start, "");
}

std::string record_file_append(const std::string& path, const std::string& start, const std::string& row) {
    std::string reason;
    const int fd = openLocked(path, reason);
    return fd < 0 ? reason : writeLocked(fd, start, row);
}
