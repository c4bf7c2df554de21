#include "win/com_port.h"

#include <algorithm>

#include "link/log_record.h"
#include "link/port_open_failure.h"
#include "link/utf8_path.h"

namespace {

// How often the port's thread looks for received bytes and bytes to send.
constexpr DWORD kPollMs = 5;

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

std::string ComPort::openFailedText(const std::string& reason) const {
    return "Не удалось открыть порт \"" + device_name_ + "\": " + reason;
}

void ComPort::failOpen(DWORD error) {
    // The one text a port that did not open has everywhere (the native
    // port's too): it names the port, says why and what to do.
    throw ComError(describe_port_open_failure(diagnose_windows_port_open(device_name_, error)));
}

void ComPort::Open() {
    if (Active()) return;
    if (device_name_.empty())
        throw ComError(openFailedText("не указано имя порта. Выберите порт в списке или введите его имя, например COM3"));
    log_record_port(device_name_);
    const std::wstring path = L"\\\\.\\" + wide_from_utf8(device_name_);
    handle_ = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) failOpen(::GetLastError());
    applyLine();
    // A pseudo-terminal behind Wine has no modem lines; the line works anyway.
    ::EscapeCommFunction(handle_, CLRDTR);
    ::EscapeCommFunction(handle_, CLRRTS);
    COMMTIMEOUTS timeouts{};
    timeouts.ReadTotalTimeoutConstant = 2000;
    timeouts.WriteTotalTimeoutConstant = 2000;
    ::SetCommTimeouts(handle_, &timeouts);
    ::PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR);
    lost_ = false;
    stop_ = false;
    {
        std::lock_guard<std::mutex> lock(pending_mutex_);
        pending_.clear();
    }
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
    if (thread_.joinable()) thread_.join();
    ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

void ComPort::WriteText(const std::string& bytes) {
    if (!Active()) return;
    std::lock_guard<std::mutex> lock(pending_mutex_);
    pending_ += bytes;
}

void ComPort::serve() {
    // The handle is this thread's alone while the port is open: a read and
    // a write never wait for each other on it.
    char buffer[4096];
    while (!stop_) {
        std::string out;
        {
            std::lock_guard<std::mutex> lock(pending_mutex_);
            out.swap(pending_);
        }
        if (!out.empty()) {
            DWORD written = 0;
            if (!::WriteFile(handle_, out.data(), static_cast<DWORD>(out.size()), &written, nullptr)) break;
        }
        COMSTAT status{};
        DWORD errors = 0;
        if (!::ClearCommError(handle_, &errors, &status)) break;
        if (status.cbInQue == 0) {
            ::Sleep(kPollMs);
            continue;
        }
        DWORD got = 0;
        const DWORD want = std::min<DWORD>(status.cbInQue, sizeof buffer);
        if (!::ReadFile(handle_, buffer, want, &got, nullptr)) break;
        if (got > 0) {
            auto* piece = new std::string(buffer, got);
            if (!::PostMessageW(notify_, kComDataMessage, 0, reinterpret_cast<LPARAM>(piece))) delete piece;
        }
    }
    if (!stop_) {
        // The device went away: told once; the owner closes the port.
        lost_ = true;
        ::PostMessageW(notify_, kComLostMessage, 0, 0);
    }
}
