// The native serial port on Windows: the communications calls on a handle
// opened with share mode 0 (so a second open of the port fails), with
// blocking reads and writes bounded by the total time-outs of COMMTIMEOUTS.
// A USB device pulled out leaves the handle dead: the calls on it fail with
// one of the errors below, and the port is then taken as gone.
#include <windows.h>

#include "link/port_open_failure.h"
#include "link/serial_device.h"

namespace {

constexpr DWORD kQueueSize = 2048;
constexpr char kModeString[] = "baud=9600 parity=N data=8 stop=1";
constexpr DWORD kAvailablePollMs = 5;

HANDLE port = INVALID_HANDLE_VALUE;
bool port_gone = false;
// The error of the last open that failed (0 after one that succeeded), and
// the port's name for the user's text ("COM3").
DWORD open_error = 0;
std::string open_port_name;

// Notes the error of a failed call on the port; true when the device is gone.
bool noteFailure() {
    switch (::GetLastError()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
    case ERROR_OPERATION_ABORTED:
        port_gone = port != INVALID_HANDLE_VALUE;
        break;
    default:
        break;
    }
    return port_gone;
}

}  // namespace

namespace serial_device {

const char* const kModemLineCall = "EscapeCommFunction";
const char* const kExamplePort = "COM3";

std::string path(const std::string& name) { return "\\\\.\\" + name; }

bool open(const std::string& device_path) {
    close();
    port = ::CreateFileA(device_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    port_gone = false;
    if (port == INVALID_HANDLE_VALUE) {
        open_error = ::GetLastError();
        const std::string prefix = path("");
        open_port_name = device_path.rfind(prefix, 0) == 0 ? device_path.substr(prefix.size()) : device_path;
        return false;
    }
    open_error = 0;
    ::SetupComm(port, kQueueSize, kQueueSize);
    return true;
}

bool gone() { return port_gone; }

bool is_open() { return port != INVALID_HANDLE_VALUE; }

std::string open_failure_text() {
    if (open_error == 0) return "";
    return describe_port_open_failure(diagnose_windows_port_open(open_port_name, open_error));
}

void close() {
    if (port == INVALID_HANDLE_VALUE) return;
    ::CloseHandle(port);
    port = INVALID_HANDLE_VALUE;
    port_gone = false;
}

bool apply_line(int rate) {
    // Rebuilt from zero each time; the mode string gives 8N1 with flow control
    // off, the rate is put in after it.
    DCB dcb{};
    ::BuildCommDCBA(kModeString, &dcb);
    dcb.DCBlength = sizeof(dcb);
    dcb.BaudRate = static_cast<DWORD>(rate);
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.ByteSize = 8;
    dcb.StopBits = ONESTOPBIT;
    dcb.fAbortOnError = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    return ::SetCommState(port, &dcb) != 0;
}

bool clear_modem_lines() {
    // Both calls are made even when the first is refused.
    const bool dtr = ::EscapeCommFunction(port, CLRDTR) != 0;
    const bool rts = ::EscapeCommFunction(port, CLRRTS) != 0;
    return dtr && rts;
}

bool apply_timeout(int timeout_ms) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(timeout_ms);
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(timeout_ms);
    const bool ok = ::SetCommTimeouts(port, &timeouts) != 0;
    ::SetCommMask(port, EV_TXEMPTY);
    return ok;
}

// The total time-out in force bounds the call.
int read(unsigned char* buffer, int count, int) {
    if (port_gone) return 0;
    DWORD got = 0;
    if (!::ReadFile(port, buffer, static_cast<DWORD>(count), &got, nullptr)) noteFailure();
    return static_cast<int>(got);
}

int write(const unsigned char* data, int count, int) {
    if (port_gone) return 0;
    DWORD done = 0;
    if (!::WriteFile(port, data, static_cast<DWORD>(count), &done, nullptr)) noteFailure();
    return static_cast<int>(done);
}

int read_available(unsigned char* buffer, int count, int timeout_ms) {
    // The driver's input count says what a read takes at once; until bytes
    // come, look again every few milliseconds up to the deadline. The port's
    // total time-outs stay as they are.
    if (port_gone) return 0;
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(timeout_ms > 0 ? timeout_ms : 0);
    for (;;) {
        COMSTAT status{};
        DWORD errors = 0;
        if (!::ClearCommError(port, &errors, &status)) {
            noteFailure();
            return 0;
        }
        if (status.cbInQue > 0) {
            const DWORD want = status.cbInQue < static_cast<DWORD>(count) ? status.cbInQue : static_cast<DWORD>(count);
            DWORD got = 0;
            if (!::ReadFile(port, buffer, want, &got, nullptr)) noteFailure();
            return static_cast<int>(got);
        }
        if (::GetTickCount64() >= deadline) return 0;
        ::Sleep(kAvailablePollMs);
    }
}

void discard_queues(bool output_too) {
    // Clears an error condition that would stop further reads and writes.
    if (!::ClearCommError(port, nullptr, nullptr)) noteFailure();
    ::PurgeComm(port, PURGE_RXCLEAR | (output_too ? PURGE_TXCLEAR : 0));
}

int output_queued() {
    COMSTAT status{};
    DWORD errors = 0;
    if (!::ClearCommError(port, &errors, &status)) {
        noteFailure();
        return 0;
    }
    return static_cast<int>(status.cbOutQue);
}

void discard_output() {
    // Aborts a write still waiting, as well as what is queued.
    if (!::PurgeComm(port, PURGE_TXABORT | PURGE_TXCLEAR)) noteFailure();
}

}  // namespace serial_device

PortOpenFailure diagnose_windows_port_open(const std::string& port, unsigned long error) {
    PortOpenFailure failure;
    failure.path = port;
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            failure.problem = PortOpenProblem::Missing;
            break;
        // A port takes one program at a time: a second open is refused
        // with "access denied".
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            failure.problem = PortOpenProblem::Busy;
            break;
        default:
            failure.problem = PortOpenProblem::Other;
            failure.error_text = "ошибка Windows " + std::to_string(error);
            break;
    }
    return failure;
}
