/*
 * Points descriptor 1 at a temporary file while the object lives and reads that file back on
 * request.
 */
#include "stdout_capture.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

bool pelorus_failure_echo_registered();

StdoutCapture::StdoutCapture() {
    (void)pelorus_failure_echo_registered();
    // Text still buffered from before would otherwise land in the capture.
    fflush(stdout);
    char name[] = "/tmp/pelorus-stdout-XXXXXX";
    file_ = mkstemp(name);
    if (file_ < 0) throw std::runtime_error("mkstemp failed");
    // The file has no name from here on and disappears when its last descriptor closes.
    unlink(name);
    saved_ = dup(1);
    dup2(file_, 1);
}

StdoutCapture::~StdoutCapture() {
    // Flushed while descriptor 1 still leads to the file, so captured text does not reach the real
    // output.
    fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    close(file_);
}

std::string StdoutCapture::text() {
    fflush(stdout);
    std::string out;
    char buf[65536];
    off_t pos = 0;
    for (;;) {
        // pread leaves the file offset alone; descriptor 1 shares it, and later output must still
        // be appended at the end.
        ssize_t n = pread(file_, buf, sizeof buf, pos);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        pos += n;
    }
    return out;
}
