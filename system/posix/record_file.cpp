#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "kept/record_file.h"

namespace {

using Clock = std::chrono::steady_clock;

// The open file's descriptor, as the object keeps it.
int descriptor(intptr_t handle) { return static_cast<int>(handle); }

// Open file description locks belong to the open file, not to the process:
// they separate this process's threads as well, and closing another
// descriptor of the same file does not let them go. Where the system has
// none, the process's record locks (the in-process mutex of the record then
// separates its threads).
#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;
#else
constexpr int kSetLock = F_SETLK;
#endif

std::string systemReason(int error) {
    switch (error) {
        case EACCES:
        case EPERM: return "нет права на запись";
        case EROFS: return "файловая система только для чтения";
        case ENOSPC: return "нет места на диске";
        case ENOENT:
        case ENOTDIR: return "папка не существует и не создаётся";
        case EISDIR: return "это папка, а не файл";
        case EEXIST: return "файл с таким именем уже есть";
        default: return std::strerror(error);
    }
}

// The descriptor still names the file at `path` (no other writer renamed or
// removed it while this one waited for the lock).
bool stillThere(int fd, const std::string& path) {
    struct stat held{}, named{};
    return ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The lock in the way is a process's record lock (a spreadsheet's, a
// script's): not one of our writers, who take open file description locks
// (no process named) and hold them for a row. It is not waited for.
bool heldByAProcess(int fd) {
#ifdef F_OFD_GETLK
    struct flock probe{};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK && probe.l_pid > 0;
#else
    (void)fd;
    return false;
#endif
}

}  // namespace

LockedFile::~LockedFile() { close(); }

bool LockedFile::is_open() const { return handle_ >= 0; }

void LockedFile::close() {
    if (handle_ >= 0) ::close(descriptor(handle_));  // the lock goes with the open file
    handle_ = -1;
}

LockedFile::Opened LockedFile::open(const std::string& path, bool create, std::chrono::milliseconds patience,
                                    std::string& reason) {
    close();
    path_ = path;
    const auto give_up = Clock::now() + patience;
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
        if (fd < 0) {
            reason = systemReason(errno);
            return Opened::Failed;
        }
        for (;;) {
            struct flock lock{};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            if (::fcntl(fd, kSetLock, &lock) == 0) break;
            const int error = errno;
            if (error == EINTR) continue;
            if ((error != EAGAIN && error != EACCES) || Clock::now() > give_up || heldByAProcess(fd)) {
                ::close(fd);
                reason = error == EAGAIN || error == EACCES ? "файл занят другой программой" : systemReason(error);
                return error == EAGAIN || error == EACCES ? Opened::Held : Opened::Failed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (stillThere(fd, path)) {
            handle_ = fd;
            return Opened::Locked;
        }
        ::close(fd);
        if (!create && Clock::now() > give_up) {
            reason = systemReason(ENOENT);
            return Opened::Failed;
        }
    }
}

uint64_t LockedFile::size() {
    struct stat info{};
    return handle_ >= 0 && ::fstat(descriptor(handle_), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

std::string LockedFile::read(uint64_t offset, size_t count) {
    std::string text(count, '\0');
    size_t done = 0;
    while (handle_ >= 0 && done < count) {
        const ssize_t n =
            ::pread(descriptor(handle_), text.data() + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    text.resize(done);
    return text;
}

bool LockedFile::append(const std::string& text, std::string& reason) {
    size_t done = 0;
    // One write call for the whole text wherever the system takes it so: a
    // reader never sees half a row.
    while (done < text.size()) {
        const ssize_t n = ::write(descriptor(handle_), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            reason = systemReason(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(descriptor(handle_)) != 0) {
        reason = "не удалось сохранить на диск";
        return false;
    }
    return true;
}

bool LockedFile::remove(std::string& reason) {
    if (::unlink(path_.c_str()) == 0) return true;
    reason = systemReason(errno);
    return false;
}

std::string record_file_rename(const std::string& from, const std::string& to) {
    struct stat info{};
    if (::lstat(to.c_str(), &info) == 0) return systemReason(EEXIST);
    return ::rename(from.c_str(), to.c_str()) == 0 ? "" : systemReason(errno);
}
