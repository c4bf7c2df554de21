/*
 * Writes raw bytes to a file descriptor that is open only while a capture is active. An error in
 * Start or Write keeps its text and closes the file, and the text stays until a later Start opens
 * a file.
 */
#include "flow/raw_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

RawCapture::~RawCapture() {
    Stop();
}

bool RawCapture::Start(const std::string& path) {
    if (Active())
        return true;
    // Only the last path opened is remembered: starting A and then A again appends, but A, B, A
    // empties A once more.
    const bool again = !started_path_.empty() && started_path_ == path;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (again ? O_APPEND : O_TRUNC);
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        fail(errno);
        return false;
    }
    fd_ = fd;
    started_path_ = path;
    error_.clear();
    return true;
}

void RawCapture::Stop() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// Without an active capture nothing is stored and the result is still true, so only the write that
// fails returns false.
bool RawCapture::Write(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (Active() && size > 0) {
        ssize_t n = ::write(fd_, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing without an error means no room.
            fail(n < 0 ? errno : ENOSPC);
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void RawCapture::fail(int error) {
    error_ = std::strerror(error);
    Stop();
}
