#include "win/com_port.h"

#include <algorithm>

#include "link/log_record.h"
#include "link/port_open_failure.h"
#include "link/wide_text.h"

namespace {

// Waits for an overlapped operation on the port to end; false when it failed.
bool finished(HANDLE port, OVERLAPPED& operation, DWORD& count) {
    return ::GetOverlappedResult(port, &operation, &count, TRUE) != FALSE;
}

}  // namespace

ComPort::~ComPort() { Close(); }

void ComPort::SetDeviceName(const std::string& name) {
    if (Active()) throw ComError("Cannot change the device name of the open port " + device_name_);
    device_name_ = name;
}

void ComPort::SetBaudrate(int rate) {
    baudrate_ = rate;
    if (Active()) applyLine();
}

void ComPort::failOpen(DWORD error) {
    // The one text a port that did not open has everywhere (the native
    // port's too): it names the port, says why and what to do.
    throw ComError(describe_port_open_failure(diagnose_windows_port_open(device_name_, error)));
}

void ComPort::Open() {
    if (Active()) return;
    if (device_name_.empty())
        throw ComError(no_port_chosen_text());
    log_record_port(device_name_);
    const std::wstring path = L"\\\\.\\" + wide_from_utf8(device_name_);
    // Overlapped: the port's thread sleeps in the system until a byte comes
    // or there is something to send, and never looks for either on a clock.
    handle_ = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) failOpen(::GetLastError());
    applyLine();
    // A pseudo-terminal behind Wine has no modem lines; the line works anyway.
    ::EscapeCommFunction(handle_, CLRDTR);
    ::EscapeCommFunction(handle_, CLRRTS);
    // No read time-outs: a read of one byte waits for that byte as long as
    // the device is silent (what came with it is read at once after).
    COMMTIMEOUTS timeouts{};
    timeouts.WriteTotalTimeoutConstant = 2000;
    ::SetCommTimeouts(handle_, &timeouts);
    ::PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR);
    lost_ = false;
    stop_ = false;
    {
        std::lock_guard<std::mutex> lock(pending_mutex_);
        pending_.clear();
    }
    wake_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    thread_ = std::thread([this] { serve(); });
}

void ComPort::applyLine() {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ::GetCommState(handle_, &dcb);
    dcb.BaudRate = static_cast<DWORD>(baudrate_);
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.Parity = NOPARITY;
    dcb.ByteSize = 8;
    dcb.StopBits = ONESTOPBIT;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fAbortOnError = 0;
    ::SetCommState(handle_, &dcb);
}

void ComPort::Close() {
    if (!Active()) return;
    stop_ = true;
    ::SetEvent(wake_);
    if (thread_.joinable()) thread_.join();
    ::CloseHandle(wake_);
    wake_ = nullptr;
    ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

void ComPort::WriteText(const std::string& bytes) {
    // A port whose device went away takes nothing: keys typed there would
    // only pile up.
    if (!Active() || lost_) return;
    {
        std::lock_guard<std::mutex> lock(pending_mutex_);
        pending_ += bytes;
    }
    ::SetEvent(wake_);
}

void ComPort::serve() {
    // The handle is this thread's alone while the port is open: a read and
    // a write never wait for each other on it. One read of one byte is
    // always pending; the thread sleeps until it ends or it is woken to send
    // or to stop.
    OVERLAPPED read{};
    read.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED write{};
    write.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    char buffer[4096];
    bool reading = false;
    bool gone = false;
    while (!stop_ && !gone) {
        DWORD got = 0;
        if (!reading) {
            ::ResetEvent(read.hEvent);
            if (::ReadFile(handle_, buffer, 1, &got, &read)) {
                // Done at once; its result is fetched below.
                ::SetEvent(read.hEvent);
            } else if (::GetLastError() != ERROR_IO_PENDING) {
                gone = true;
                break;
            }
            reading = true;
        }
        const HANDLE events[] = {read.hEvent, wake_};
        const DWORD woken = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0) {
            reading = false;
            // A one-byte read without time-outs ends with its byte or not
            // at all: anything else is a device that went away.
            if (!finished(handle_, read, got) || got == 0) {
                gone = true;
                break;
            }
            // What came with the first byte is there already: read at once.
            COMSTAT status{};
            DWORD errors = 0;
            if (!::ClearCommError(handle_, &errors, &status)) {
                gone = true;
                break;
            }
            DWORD more = 0;
            const DWORD want = std::min<DWORD>(status.cbInQue, sizeof buffer - 1);
            if (want > 0) {
                ::ResetEvent(read.hEvent);
                const bool done = ::ReadFile(handle_, buffer + 1, want, &more, &read) ||
                                  (::GetLastError() == ERROR_IO_PENDING && finished(handle_, read, more));
                if (!done) {
                    gone = true;
                    break;
                }
            }
            auto* piece = new std::string(buffer, 1 + more);
            if (!::PostMessageW(notify_, kComDataMessage, 0, reinterpret_cast<LPARAM>(piece))) delete piece;
        } else if (woken == WAIT_OBJECT_0 + 1) {
            std::string out;
            {
                std::lock_guard<std::mutex> lock(pending_mutex_);
                out.swap(pending_);
            }
            if (out.empty()) continue;
            ::ResetEvent(write.hEvent);
            DWORD written = 0;
            const bool done = ::WriteFile(handle_, out.data(), static_cast<DWORD>(out.size()), &written, &write) ||
                              (::GetLastError() == ERROR_IO_PENDING && finished(handle_, write, written));
            if (!done) gone = true;
        } else {
            gone = true;
        }
    }
    if (reading) {
        // The buffer must outlive the read: it ends here, cancelled.
        ::CancelIo(handle_);
        DWORD ignored = 0;
        finished(handle_, read, ignored);
    }
    ::CloseHandle(read.hEvent);
    ::CloseHandle(write.hEvent);
    if (gone && !stop_) {
        // The device went away: told once; the owner closes the port.
        lost_ = true;
        ::PostMessageW(notify_, kComLostMessage, 0, 0);
    }
}
