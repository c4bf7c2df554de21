/*
 * The open handle is itself the active state: Start sets it, Stop clears it, and a failed write
 * ends in Stop by way of fail. The path outlives Stop, which lets a restart append.
 */
#include "terminal/raw_capture.h"

#include <cerrno>
#include <cstring>

#include "link/utf8_path.h"

RawCapture::~RawCapture() {
    Stop();
}

bool RawCapture::Start(const std::string& path) {
    if (Active())
        return true;
    const bool again = !started_path_.empty() && started_path_ == path;
    // Cleared so that an old error is not reported when the call fails without setting one.
    errno = 0;
    std::FILE* file = utf8_fopen(path, again ? "ab" : "wb");
    if (!file) {
        fail(errno != 0 ? errno : EACCES);
        return false;
    }
    file_ = file;
    // Set only after a successful open: a failed first start must not turn the next one into an
    // append.
    started_path_ = path;
    error_.clear();
    return true;
}

void RawCapture::Stop() {
    if (file_)
        std::fclose(file_);
    // Keeps a second Stop, or the destructor, from closing the file twice.
    file_ = nullptr;
}

bool RawCapture::Write(const void* data, std::size_t size) {
    if (!Active() || size == 0)
        return true;
    errno = 0;
    // Flushed at once: the file is current, and a full disk shows here.
    if (std::fwrite(data, 1, size, file_) != size || std::fflush(file_) != 0) {
        fail(errno != 0 ? errno : ENOSPC);
        return false;
    }
    return true;
}

void RawCapture::fail(int error) {
    error_ = std::strerror(error);
    Stop();
}
