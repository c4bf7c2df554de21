// The main window's serial component COM, through which the diagnostic
// terminal talks to the port: the port opened by name with the Windows
// communications calls (exclusively, 8N1, no flow control, DTR and RTS off),
// written from the user-interface thread and read on a thread of its own
// that sleeps in overlapped reads and writes (nothing is polled: a silent
// device costs no processor time). Each received piece is posted to the window given at construction as
// kComDataMessage (lParam: a new std::string the receiver deletes); a device
// that went away is posted once as kComLostMessage; from then on the port
// takes nothing to send, until the owner closes it.
//
// Open() throws ComError when the port cannot be had; its text names the
// port, says why and what to do (describe_port_open_failure). The device name can
// only change while the port is closed. The rate is 115200 until someone
// sets another, as the component is laid out.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

inline constexpr UINT kComDataMessage = WM_APP + 2;
inline constexpr UINT kComLostMessage = WM_APP + 3;

class ComError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ComPort {
public:
    explicit ComPort(HWND notify) : notify_(notify) {}
    ~ComPort();
    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;

    void SetDeviceName(const std::string& name);
    const std::string& DeviceName() const { return device_name_; }
    void SetBaudrate(int rate);
    int Baudrate() const { return baudrate_; }

    void Open();
    void Close();
    bool Active() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool Lost() const { return lost_; }

    // Queued for the port's thread; returns at once. Nothing while closed.
    void WriteText(const std::string& bytes);

private:
    void applyLine();
    void serve();
    // Throws the text for the open's system error, and on a second line what to do.
    [[noreturn]] void failOpen(DWORD error);

    HWND notify_;
    std::string device_name_;
    int baudrate_ = 115200;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    // Wakes the port's thread: bytes to send, or the port closing.
    HANDLE wake_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> lost_{false};
    std::mutex pending_mutex_;
    std::string pending_;
};
