#include "serialport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "diag.h"
#include "serialport_custom_rate.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFallbackRate = 115200;
constexpr int kOpenTimeoutMs = 2000;
constexpr unsigned kWritePiece = 64;
constexpr int kFlushTimeoutMs = 1;
constexpr int kFlushReadSize = 512;

struct RateEntry {
    int rate;
    speed_t constant;  // 0: no B-constant, set through termios2
};

constexpr RateEntry kSupportedRates[] = {
    {9600, B9600},     {14400, 0},         {19200, B19200},   {38400, B38400},   {56000, 0},
    {57600, B57600},   {115200, B115200},  {128000, 0},       {230400, B230400}, {256000, 0},
    {460800, B460800}, {512000, 0},        {921600, B921600},
};

// The open port and what it took: the descriptor holds the flock (released
// when it closes), TIOCEXCL is set on the tty, and the line settings found at
// open are restored on release.
class PortHandle {
public:
    ~PortHandle() { release(); }

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool acquire(const std::string& path) {
        release();
        int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return false;
        // A flock is honoured by root too, unlike TIOCEXCL.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        ::ioctl(fd, TIOCEXCL);
        clearModemLines(fd);
        have_saved_ = ::tcgetattr(fd, &saved_) == 0;
        fd_ = fd;
        return true;
    }

    void release() {
        if (fd_ < 0) return;
        if (have_saved_) ::tcsetattr(fd_, TCSANOW, &saved_);
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
        fd_ = -1;
        have_saved_ = false;
    }

    static bool clearModemLines(int fd) {
        int lines = TIOCM_DTR | TIOCM_RTS;
        return ::ioctl(fd, TIOCMBIC, &lines) == 0;
    }

private:
    int fd_ = -1;
    termios saved_{};
    bool have_saved_ = false;
};

PortHandle port;
int current_timeout_ms = 0;

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads until `count` bytes came or `timeout_ms` passed since the call began.
// Stops early when the line is gone (hang-up or error), so a vanished device
// never makes this spin.
int readWithin(unsigned char* buffer, int count, int timeout_ms) {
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
        // it is an end of file.
        if (n == 0 && readable) break;
        if (n < 0 && errno != EAGAIN) break;
        int wait = remainingMs(deadline);
        if (wait == 0) break;
        pollfd p{port.fd(), POLLIN, 0};
        int r = ::poll(&p, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        if (!(p.revents & POLLIN)) break;
        readable = true;
    }
    return got;
}

// Writes one piece, bounded by the port time-out; returns the bytes accepted.
int writePiece(const unsigned char* data, int count) {
    auto deadline = Clock::now() + std::chrono::milliseconds(current_timeout_ms);
    int done = 0;
    while (done < count) {
        ssize_t n = ::write(port.fd(), data + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) break;
        int wait = remainingMs(deadline);
        if (wait == 0) break;
        pollfd p{port.fd(), POLLOUT, 0};
        int r = ::poll(&p, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || !(p.revents & POLLOUT)) break;
    }
    return done;
}

const RateEntry* findRate(int rate) {
    for (const auto& entry : kSupportedRates)
        if (entry.rate == rate) return &entry;
    return nullptr;
}

}  // namespace

std::string serialport_device_path(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    return "/dev/" + name;
}

extern "C" {

int serialport_connect(const char* name, int baudrate) {
    std::string portname = name ? name : "";
    if (portname.empty() || !port.acquire(serialport_device_path(portname))) {
        diag_log(DIAG_ERROR, "Failed to open %s", portname.c_str());
        return 0;
    }
    serialport_apply_line_settings(baudrate);
    serialport_apply_timeout(kOpenTimeoutMs);
    return 1;
}

void serialport_apply_line_settings(int baudrate) {
    const RateEntry* entry = findRate(baudrate);
    if (!entry) {
        diag_log(DIAG_WARNING, "unsupported baud rate: %d, using 115200", baudrate);
        entry = findRate(kFallbackRate);
    }

    termios t{};
    bool ok = ::tcgetattr(port.fd(), &t) == 0;
    if (ok) {
        // Raw 8N1: no translation, no flow control, modem lines ignored and
        // left alone at close.
        ::cfmakeraw(&t);
        t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP | IGNPAR | PARMRK);
        t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
        t.c_cflag |= CS8 | CLOCAL | CREAD;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        speed_t speed = entry->constant ? entry->constant : B38400;
        ok = ::cfsetispeed(&t, speed) == 0 && ::cfsetospeed(&t, speed) == 0 &&
             ::tcsetattr(port.fd(), TCSANOW, &t) == 0;
        if (ok && !entry->constant) ok = serialport_detail::set_custom_rate(port.fd(), entry->rate);
    }
    if (!ok) diag_log(DIAG_DETAIL, "SetCommState call failed");

    // Applying the line settings can raise DTR and RTS again.
    if (!PortHandle::clearModemLines(port.fd())) diag_log(DIAG_DETAIL, "TIOCMBIC call failed");
}

int serialport_apply_timeout(int timeout_ms) {
    diag_log(DIAG_DETAIL, "setting serial port timeouts to %d ms", timeout_ms);
    current_timeout_ms = timeout_ms;
    return 1;
}

int serialport_current_timeout(void) { return current_timeout_ms; }

int serialport_read_raw(unsigned char* buffer, int count) {
    int got = count > 0 ? readWithin(buffer, count, current_timeout_ms) : 0;
    if (got != count) diag_log(DIAG_DETAIL, "read %d, requested %d", got, count);
    return got;
}

int serialport_write_raw(const unsigned char* data, unsigned int count) {
    if (count == 0) return 0;
    int total = 0;
    for (unsigned int offset = 0; offset < count; offset += kWritePiece) {
        int piece = static_cast<int>(count - offset < kWritePiece ? count - offset : kWritePiece);
        int written = writePiece(data + offset, piece);
        if (written != piece) diag_log(DIAG_DETAIL, "wrote %d, requested %d", written, piece);
        total += written;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return total;
}

void serialport_discard_input(void) {
    if (!port.connected()) return;
    diag_log(DIAG_DETAIL, "flush start");
    int remembered = serialport_current_timeout();
    serialport_apply_timeout(kFlushTimeoutMs);
    ::tcflush(port.fd(), TCIOFLUSH);
    unsigned char scratch[kFlushReadSize];
    int n;
    do {
        n = readWithin(scratch, kFlushReadSize, kFlushTimeoutMs);
        diag_log(DIAG_TRACE, "flushed %lu bytes", static_cast<unsigned long>(n));
    } while (n > 0);
    serialport_apply_timeout(remembered);
    diag_log(DIAG_DETAIL, "flush complete");
}

void serialport_purge(int output_too) {
    if (port.connected()) ::tcflush(port.fd(), output_too ? TCIOFLUSH : TCIFLUSH);
}

int serialport_read_available(unsigned char* buffer, int count, int timeout_ms) {
    if (!port.connected() || count <= 0) return 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    bool readable = false;  // poll said data is there
    for (;;) {
        ssize_t n = ::read(port.fd(), buffer, static_cast<size_t>(count));
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && errno == EINTR) continue;
        // Empty reads 0 on a raw tty; after poll said readable it is an end of file.
        if ((n == 0 && readable) || (n < 0 && errno != EAGAIN)) return 0;
        int wait = remainingMs(deadline);
        if (wait == 0) return 0;
        pollfd p{port.fd(), POLLIN, 0};
        int r = ::poll(&p, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || !(p.revents & POLLIN)) return 0;
        readable = true;
    }
}

void serialport_wait_output(void) {
    if (port.connected()) ::tcdrain(port.fd());
}

int serialport_disconnect(void) {
    if (!port.connected()) return 0;
    serialport_wait_output();
    serialport_discard_input();
    port.release();
    return 1;
}

int serialport_is_connected(void) { return port.connected() ? 1 : 0; }

}  // extern "C"
