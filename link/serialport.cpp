#include "link/serialport.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "link/diag.h"
#include "link/log_record.h"
#include "link/port_open_failure.h"
#include "link/port_lost.h"
#include "link/serial_device.h"

namespace {

// Why the last connect failed, for the user; "" after a success.
std::string last_open_failure;

// The port named at the last connect, and whether its device went away.
std::string connected_name;
bool device_lost = false;

constexpr int kSupportedRates[] = {9600,   14400,  19200,  38400,  56000,  57600, 115200,
                                   128000, 230400, 256000, 460800, 512000, 921600};
constexpr int kFallbackRate = 115200;
constexpr int kOpenTimeoutMs = 2000;
constexpr unsigned kWritePiece = 64;
constexpr int kFlushTimeoutMs = 1;
constexpr int kFlushReadSize = 512;

// The last time-out requested, whether or not the system took it.
int current_timeout_ms = 0;
// The rate of the line in force: how long the bytes waiting to be sent take.
int line_rate = 9600;
// Beyond the line time of what is queued, how long the wait for output may
// take before a device that takes nothing more is given up on.
constexpr std::chrono::milliseconds kOutputGraceMs(kOpenTimeoutMs);

bool supported(int rate) {
    for (int entry : kSupportedRates)
        if (entry == rate) return true;
    return false;
}

// The time `bytes` take on the line (ten bits each).
std::chrono::microseconds lineTime(int bytes) {
    return std::chrono::microseconds(bytes > 0 ? static_cast<int64_t>(bytes) * 10 * 1000000 / line_rate : 0);
}

void sleepFor(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// After each call on the device: a device that went away is told once.
void noteDeviceLost() {
    if (device_lost || !serial_device::gone()) return;
    device_lost = true;
    diag_log(DIAG_ERROR, "serial port %s hung up: the device is gone", connected_name.c_str());
}

}  // namespace

void (*serialport_pause)(int ms) = sleepFor;

std::string serialport_device_path(const std::string& name) { return serial_device::path(name); }

extern "C" {

int serialport_connect(const char* name, int baudrate) {
    std::string portname = name ? name : "";
    connected_name = portname;
    if (!portname.empty()) log_record_port(portname);
    device_lost = false;
    if (portname.empty() || !serial_device::open(serial_device::path(portname))) {
        diag_log(DIAG_ERROR, "Failed to open %s", portname.c_str());
        // No name, no open: an earlier port's reason does not apply.
        last_open_failure = portname.empty() ? no_port_chosen_text() : serial_device::open_failure_text();
        return 0;
    }
    last_open_failure.clear();
    serialport_apply_line_settings(baudrate);
    serialport_apply_timeout(kOpenTimeoutMs);
    return 1;
}

void serialport_apply_line_settings(int baudrate) {
    int rate = baudrate;
    if (!supported(rate)) {
        diag_log(DIAG_WARNING, "unsupported baud rate: %d, using 115200", baudrate);
        rate = kFallbackRate;
    }
    line_rate = rate;
    if (!serial_device::apply_line(rate)) diag_log(DIAG_DETAIL, "SetCommState call failed");
    // Applying the line settings can raise DTR and RTS again. A device
    // without modem lines (a pseudo-terminal) refuses: the line goes on.
    if (!serial_device::clear_modem_lines()) diag_log(DIAG_DETAIL, "%s call failed", serial_device::kModemLineCall);
}

int serialport_apply_timeout(int timeout_ms) {
    diag_log(DIAG_DETAIL, "setting serial port timeouts to %d ms", timeout_ms);
    current_timeout_ms = timeout_ms;
    if (!serial_device::is_open()) return 0;
    if (!serial_device::apply_timeout(timeout_ms)) {
        diag_log(DIAG_DETAIL, "SetCommTimeouts call failed");
        return 0;
    }
    return 1;
}

int serialport_current_timeout(void) { return current_timeout_ms; }

int serialport_read_raw(unsigned char* buffer, int count) {
    int got = count > 0 && serial_device::is_open() ? serial_device::read(buffer, count, current_timeout_ms) : 0;
    noteDeviceLost();
    if (got != count) diag_log(DIAG_DETAIL, "read %d, requested %d", got, count);
    return got;
}

int serialport_write_raw(const unsigned char* data, unsigned int count) {
    if (count == 0) return 0;
    int total = 0;
    for (unsigned int offset = 0; offset < count; offset += kWritePiece) {
        int piece = static_cast<int>(count - offset < kWritePiece ? count - offset : kWritePiece);
        int written = serial_device::is_open() ? serial_device::write(data + offset, piece, current_timeout_ms) : 0;
        noteDeviceLost();
        if (written != piece) diag_log(DIAG_DETAIL, "wrote %d, requested %d", written, piece);
        total += written;
        serialport_pause(1);
    }
    return total;
}

void serialport_discard_input(void) {
    if (!serial_device::is_open()) return;
    diag_log(DIAG_DETAIL, "flush start");
    int remembered = serialport_current_timeout();
    serialport_apply_timeout(kFlushTimeoutMs);
    // Only what came in is discarded. What was written is meant to go out: a
    // real line has sent it (the callers drain first or pause), and on a
    // pseudo-terminal discarding output would take it back from the far end
    // before it has read it (the final "WRUN" of an update was lost so).
    serial_device::discard_queues(false);
    unsigned char scratch[kFlushReadSize];
    int n;
    // A device that never falls quiet (a wedged one sending without end)
    // would keep the drain going for ever: it ends after the open time-out.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOpenTimeoutMs);
    do {
        n = serial_device::read(scratch, kFlushReadSize, kFlushTimeoutMs);
        diag_log(DIAG_TRACE, "flushed %lu bytes", static_cast<unsigned long>(n));
    } while (n > 0 && std::chrono::steady_clock::now() < give_up);
    noteDeviceLost();
    serialport_apply_timeout(remembered);
    diag_log(DIAG_DETAIL, "flush complete");
}

void serialport_purge(int output_too) {
    if (!serial_device::is_open()) return;
    serial_device::discard_queues(output_too != 0);
    noteDeviceLost();
}

int serialport_read_available(unsigned char* buffer, int count, int timeout_ms) {
    if (!serial_device::is_open() || count <= 0) return 0;
    const int got = serial_device::read_available(buffer, count, timeout_ms);
    noteDeviceLost();
    return got;
}

void serialport_wait_output(void) {
    if (!serial_device::is_open()) return;
    // The system's own wait (tcdrain, FlushFileBuffers) lasts as long as the
    // device takes, which is for ever on a wedged USB controller: the output
    // queue is watched instead, at most for the line time of what it holds
    // plus a grace; then what is left is dropped, so that closing the port
    // does not wait for it either.
    int queued = serial_device::output_queued();
    const auto deadline = std::chrono::steady_clock::now() + lineTime(queued) + kOutputGraceMs;
    while (queued > 0 && !serial_device::gone()) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            serial_device::discard_output();
            break;
        }
        // The time the rest takes on the line, and a look again.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            lineTime(queued) + std::chrono::milliseconds(1), left));
        queued = serial_device::output_queued();
    }
    noteDeviceLost();
}

int serialport_disconnect(void) {
    if (!serial_device::is_open()) return 0;
    serialport_wait_output();
    serialport_discard_input();
    serial_device::close();
    return 1;
}

int serialport_is_connected(void) { return serial_device::is_open() ? 1 : 0; }

int serialport_device_lost(void) { return device_lost ? 1 : 0; }

}  // extern "C"

std::string serialport_open_failure_text() { return last_open_failure; }

void serialport_forget_open_failure() { last_open_failure.clear(); }

std::string serialport_device_lost_text() { return device_lost ? describe_port_lost(connected_name) : ""; }
