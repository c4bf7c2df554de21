/*
 * Opens a pseudo-terminal, sets it raw and plays the far end of the line through the master
 * descriptor. The constructor leaves the slave's path for the code under test to open. Writes then
 * go out in full, and the two reads differ in when they stop: one after a silence, the other at a
 * byte count or a deadline. A descriptor of -1 means closed, which the destructor and hangUp()
 * rely on.
 */
#include "pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {
using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as no timeout at all and would wait
// without end.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}
}  // namespace

PtyPair::PtyPair(Sides sides) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error(std::string("posix_openpt: ") + std::strerror(errno));
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0)
        throw std::runtime_error("ptsname_r failed");
    slave_path_ = name;
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
    observer_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (observer_ < 0)
        throw std::runtime_error(std::string("open slave: ") + std::strerror(errno));
    termios t{};
    // Raw mode is set before the path is handed out; a new terminal would otherwise echo input and
    // translate line ends, and binary data would not arrive byte for byte.
    tcgetattr(observer_, &t);
    cfmakeraw(&t);
    tcsetattr(observer_, TCSANOW, &t);
    // The settings stay with the terminal when the last descriptor goes.
    if (sides == FarEndOnly) {
        ::close(observer_);
        // Keeps the destructor from closing this number again, when it may already belong to
        // another file.
        observer_ = -1;
    }
    // The master side must not translate either: raw both ways.
    tcgetattr(master_, &t);
    cfmakeraw(&t);
    tcsetattr(master_, TCSANOW, &t);
}

PtyPair::~PtyPair() {
    if (observer_ >= 0) ::close(observer_);
    if (master_ >= 0) ::close(master_);
}

// May be called twice, and the destructor may follow: the descriptor is closed once and then
// marked as gone.
void PtyPair::hangUp() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

void PtyPair::write(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the data, so each round goes on from the first byte not
        // yet accepted.
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            throw std::runtime_error(std::string("pty write: ") + std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
}

void PtyPair::write(const std::string& text) {
    write(std::vector<uint8_t>(text.begin(), text.end()));
}

// The silence is timed anew for each poll, so a far side that keeps sending with shorter gaps
// keeps this call going.
std::vector<uint8_t> PtyPair::readAvailable(std::chrono::milliseconds quiet) {
    std::vector<uint8_t> out;
    uint8_t buf[4096];
    for (;;) {
        pollfd p{master_, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(quiet.count()));
        // Ends on silence, on a poll error, and on a hang-up with no data left to read.
        if (r <= 0 || !(p.revents & POLLIN)) break;
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

std::vector<uint8_t> PtyPair::readExactly(size_t n, std::chrono::milliseconds limit) {
    std::vector<uint8_t> out;
    // Fixed once for the whole call, so bytes that trickle in do not extend the limit.
    auto deadline = Clock::now() + limit;
    uint8_t buf[4096];
    while (out.size() < n) {
        pollfd p{master_, POLLIN, 0};
        int r = ::poll(&p, 1, remainingMs(deadline));
        if (r <= 0 || !(p.revents & POLLIN)) break;
        // Never asks for more than is missing, so later bytes stay queued for the next read. For n
        // = 5000 the first read takes at most 4096 bytes; if it gets them all, the next asks for
        // 904.
        size_t want = std::min(sizeof buf, n - out.size());
        ssize_t got = ::read(master_, buf, want);
        if (got <= 0) break;
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}
