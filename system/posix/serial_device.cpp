// The native serial port on Linux: termios, taken exclusively with flock on
// the device (honoured by root too) plus TIOCEXCL, and refused while any
// other process has the device open (port_open_failure.h); the line settings found at
// open are restored at close. Time-outs are kept by poll against one deadline
// per call. A device that goes away hangs the line up: poll reports POLLHUP,
// read returns 0 and write and the ioctls EIO; any of these marks it gone.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "link/port_open_failure.h"
#include "link/serial_device.h"
#include "link/serialport_custom_rate.h"

namespace {

using Clock = std::chrono::steady_clock;

struct RateConstant {
    int rate;
    speed_t constant;
};

// Rates without a B-constant (14400, 56000, ...) are set through termios2.
constexpr RateConstant kRateConstants[] = {
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

speed_t rateConstant(int rate) {
    for (const auto& entry : kRateConstants)
        if (entry.rate == rate) return entry.constant;
    return 0;
}

// The open device and what it took: the descriptor holds the flock (released
// when it closes), TIOCEXCL is set on the tty, and the line settings found at
// open are restored on release.
class PortHandle {
public:
    ~PortHandle() { release(); }

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool gone() const { return gone_; }
    void markGone() { gone_ = fd_ >= 0; }

    // On failure `error` holds the errno of the step that failed (ENOTTY:
    // the path is no terminal device).
    bool acquire(const std::string& path, int& error) {
        release();
        // Anything but a character device is refused before it is opened: a
        // regular file would get the protocol written into it.
        struct stat info;
        if (::stat(path.c_str(), &info) == 0 && !S_ISCHR(info.st_mode)) {
            error = ENOTTY;
            return false;
        }
        int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            error = errno;
            return false;
        }
        // A character device that is no terminal (/dev/null) is no port either.
        if (!::isatty(fd)) {
            ::close(fd);
            error = ENOTTY;
            return false;
        }
        // A flock is honoured by root too, unlike TIOCEXCL.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = errno;
            ::close(fd);
            return false;
        }
        ::ioctl(fd, TIOCEXCL);
        clearModemLines(fd);
        have_saved_ = ::tcgetattr(fd, &saved_) == 0;
        fd_ = fd;
        gone_ = false;
        return true;
    }

    void adopt(int fd) {
        release();
        fd_ = fd;
    }

    void release() {
        if (fd_ < 0) return;
        if (have_saved_) ::tcsetattr(fd_, TCSANOW, &saved_);
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
        fd_ = -1;
        have_saved_ = false;
        gone_ = false;
    }

    static bool clearModemLines(int fd) {
        int lines = TIOCM_DTR | TIOCM_RTS;
        return ::ioctl(fd, TIOCMBIC, &lines) == 0;
    }

private:
    int fd_ = -1;
    termios saved_{};
    bool have_saved_ = false;
    bool gone_ = false;
};

PortHandle port;
PortOpenFailure last_failure;

// Errors with which the system answers for a device that has gone.
bool goneError(int error) { return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE; }

// A poll result that says the line is hung up or the descriptor dead.
bool goneEvents(short revents) { return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0; }

// Notes a failed call's errno; true when the device is gone.
bool noteError(int error) {
    if (goneError(error)) port.markGone();
    return port.gone();
}

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A pseudo-terminal has no output queue to purge: what was written is on its
// way into the far end's input already, and flushing "our output" there
// throws away bytes the far end has not read yet (a closing "WRUN", say),
// which a real line never loses once they were sent. So only the input of a
// pseudo-terminal is purged.
bool isPseudoTerminalSlave(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    const unsigned int device_major = major(info.st_rdev);
    return device_major >= 136 && device_major <= 143;
}

}  // namespace

namespace serial_device {

const char* const kModemLineCall = "TIOCMBIC";
const char* const kExamplePort = "ttyACM0";

std::string path(const std::string& name) {
    // "ttyACM0" means /dev/ttyACM0; a path (a pseudo-terminal) stands as it is.
    if (!name.empty() && name[0] == '/') return name;
    return "/dev/" + name;
}

bool open(const std::string& device_path) {
    int error = ENOENT;
    if (!port.acquire(device_path, error)) {
        last_failure = diagnose_port_open(device_path, error);
        return false;
    }
    // The lock and TIOCEXCL keep out whoever opens it from now on; a reader
    // that had it open before and asks for neither would share the line's
    // bytes with us, so the port is refused before anything goes out.
    last_failure = PortOpenFailure{};
    if (std::vector<PortHolder> others = other_port_openers(device_path); !others.empty()) {
        port.release();
        last_failure = {PortOpenProblem::Busy, device_path, "", std::move(others)};
        return false;
    }
    return true;
}

std::string open_failure_text() { return describe_port_open_failure(last_failure); }
bool is_open() { return port.connected(); }
void adopt(int descriptor) {
    port.adopt(descriptor);
    last_failure = PortOpenFailure{};
}
void close() { port.release(); }

bool apply_line(int rate) {
    termios t{};
    if (::tcgetattr(port.fd(), &t) != 0) return false;
    // Raw 8N1: no translation, no flow control, modem lines ignored and left
    // alone at close.
    ::cfmakeraw(&t);
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP | IGNPAR | PARMRK);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    const speed_t constant = rateConstant(rate);
    const speed_t speed = constant ? constant : B38400;
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0 || ::tcsetattr(port.fd(), TCSANOW, &t) != 0)
        return false;
    return constant || serialport_detail::set_custom_rate(port.fd(), rate);
}

bool clear_modem_lines() { return PortHandle::clearModemLines(port.fd()); }

// Kept by poll in each read and write.
bool apply_timeout(int) { return true; }

// Stops early when the line is gone (hang-up or error), so a vanished device
// never makes this spin.
int read(unsigned char* buffer, int count, int timeout_ms) {
    if (port.gone()) return 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    int got = 0;
    bool readable = false;  // poll said data is there
    while (got < count) {
        ssize_t n = ::read(port.fd(), buffer + got, static_cast<size_t>(count - got));
        if (n > 0) {
            got += static_cast<int>(n);
            readable = false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A raw tty with VMIN 0 reads 0 when empty; after poll said readable
        // it is an end of file: the line was hung up.
        if (n == 0 && readable) {
            port.markGone();
            break;
        }
        if (n < 0 && errno != EAGAIN) {
            noteError(errno);
            break;
        }
        int wait = remainingMs(deadline);
        if (wait == 0) break;
        pollfd p{port.fd(), POLLIN, 0};
        int r = ::poll(&p, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        if (!(p.revents & POLLIN)) {
            if (goneEvents(p.revents)) port.markGone();
            break;
        }
        readable = true;
    }
    return got;
}

int write(const unsigned char* data, int count, int timeout_ms) {
    if (port.gone()) return 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    int done = 0;
    while (done < count) {
        ssize_t n = ::write(port.fd(), data + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) noteError(errno);
        if (n == 0 || errno != EAGAIN) break;
        int wait = remainingMs(deadline);
        if (wait == 0) break;
        pollfd p{port.fd(), POLLOUT, 0};
        int r = ::poll(&p, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r > 0 && goneEvents(p.revents)) port.markGone();
        if (r <= 0 || !(p.revents & POLLOUT) || port.gone()) break;
    }
    return done;
}

int read_available(unsigned char* buffer, int count, int timeout_ms) {
    if (port.gone()) return 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    bool readable = false;  // poll said data is there
    for (;;) {
        ssize_t n = ::read(port.fd(), buffer, static_cast<size_t>(count));
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && errno == EINTR) continue;
        // Empty reads 0 on a raw tty; after poll said readable it is an end
        // of file: the line was hung up.
        if (n == 0 && readable) {
            port.markGone();
            return 0;
        }
        if (n < 0 && errno != EAGAIN) {
            noteError(errno);
            return 0;
        }
        int wait = remainingMs(deadline);
        if (wait == 0) return 0;
        pollfd p{port.fd(), POLLIN, 0};
        int r = ::poll(&p, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r > 0 && !(p.revents & POLLIN) && goneEvents(p.revents)) port.markGone();
        if (r <= 0 || !(p.revents & POLLIN)) return 0;
        readable = true;
    }
}

void discard_queues(bool output_too) {
    const int fd = port.fd();
    if (::tcflush(fd, output_too && !isPseudoTerminalSlave(fd) ? TCIOFLUSH : TCIFLUSH) != 0) noteError(errno);
}

int output_queued() {
    int queued = 0;
    if (::ioctl(port.fd(), TIOCOUTQ, &queued) != 0) {
        noteError(errno);
        return 0;
    }
    return queued;
}

void discard_output() {
    if (::tcflush(port.fd(), TCOFLUSH) != 0) noteError(errno);
}

bool gone() { return port.gone(); }

}  // namespace serial_device
