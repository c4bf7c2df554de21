#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "devices/device_process.h"
#include "devices/process_end.h"
#include "devices/windows_command_line.h"
#include "link/wide_text.h"

namespace {

int readSome(HANDLE pipe, char* buffer, int size) {
    DWORD count = 0;
    // A broken pipe is the end: the process closed its side or ended.
    if (!::ReadFile(pipe, buffer, static_cast<DWORD>(size), &count, nullptr)) return 0;
    return static_cast<int>(count);
}

std::string errorText(DWORD code) { return "ошибка Windows " + std::to_string(code); }

// An exception the process did not handle ends it with the exception's code
// (0xC0000005 for an access violation), an error status of the system's.
ProcessEnd endOf(DWORD code) {
    if ((code & 0xF0000000u) == 0xC0000000u) {
        char name[16];
        std::snprintf(name, sizeof name, "0x%08lX", static_cast<unsigned long>(code));
        return {ProcessEnd::Kind::Crashed, 0, name};
    }
    return {ProcessEnd::Kind::Exited, static_cast<int>(code), ""};
}

class WindowsDeviceProcess : public DeviceProcess {
public:
    WindowsDeviceProcess(HANDLE process, HANDLE output, HANDLE errors, HANDLE control)
        : process_(process), output_(output), errors_(errors), control_(control) {}
    ~WindowsDeviceProcess() override {
        wait();
        if (enforcer_.joinable()) enforcer_.join();
        ::CloseHandle(process_);
        ::CloseHandle(output_);
        ::CloseHandle(errors_);
        ::CloseHandle(control_);
    }
    int readOutput(char* buffer, int size) override { return readSome(output_, buffer, size); }
    int readErrors(char* buffer, int size) override { return readSome(errors_, buffer, size); }
    void stop() override {
        if (asked_.exchange(true) || ::WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) return;
        const std::string line = std::string(kStopRequestLine) + "\n";
        DWORD written = 0;
        ::WriteFile(control_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        // Still running or not: the handle stays valid until this object goes.
        enforcer_ = std::thread([this] {
            const DWORD grace = static_cast<DWORD>(std::chrono::milliseconds(kStopGrace).count());
            if (::WaitForSingleObject(process_, grace) == WAIT_TIMEOUT) ::TerminateProcess(process_, kStoppedExitCode);
        });
    }
    ProcessEnd wait() override {
        if (!waited_) {
            DWORD code = 0;
            if (::WaitForSingleObject(process_, INFINITE) != WAIT_OBJECT_0 || !::GetExitCodeProcess(process_, &code))
                end_ = {ProcessEnd::Kind::Unknown, 0, errorText(::GetLastError())};
            else
                end_ = endOf(code);
            waited_ = true;
        }
        return end_;
    }

private:
    HANDLE process_, output_, errors_;
    HANDLE control_;  // its standard input's other end
    std::atomic<bool> asked_{false};
    std::thread enforcer_;
    bool waited_ = false;
    ProcessEnd end_;
};

// A pipe one end of which the process inherits (the write end, or with
// `to_process` the read end); the other stays here.
bool inheritedPipe(HANDLE& read, HANDLE& write, bool to_process = false) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    if (!::CreatePipe(&read, &write, &attributes, 0)) return false;
    ::SetHandleInformation(to_process ? write : read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

}  // namespace

const char* const kCommandLineProgramFile = "pelorus-wifi.exe";

int read_own_input(char* buffer, int size) { return readSome(::GetStdHandle(STD_INPUT_HANDLE), buffer, size); }

std::string own_program_path(std::string& error) {
    wchar_t self[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4) {
        error = errorText(::GetLastError());
        return "";
    }
    return utf8_from_wide(self);
}

std::unique_ptr<DeviceProcess> start_device_process(const std::string& program,
                                                    const std::vector<std::string>& arguments, std::string& error) {
    const std::wstring self = wide_from_utf8(program);
    HANDLE output_read, output_write, errors_read, errors_write;
    if (!inheritedPipe(output_read, output_write)) {
        error = errorText(::GetLastError());
        return nullptr;
    }
    if (!inheritedPipe(errors_read, errors_write)) {
        error = errorText(::GetLastError());
        ::CloseHandle(output_read);
        ::CloseHandle(output_write);
        return nullptr;
    }
    HANDLE control_read, control_write;
    if (!inheritedPipe(control_read, control_write, true)) {
        error = errorText(::GetLastError());
        for (HANDLE handle : {output_read, output_write, errors_read, errors_write}) ::CloseHandle(handle);
        return nullptr;
    }
    std::vector<std::string> all = {program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::wstring command_line = wide_from_utf8(windows_command_line(all));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = control_read;
    startup.hStdOutput = output_write;
    startup.hStdError = errors_write;
    PROCESS_INFORMATION process{};
    // The processes are started one after another from this thread and
    // their ends closed here at once, so none inherits another's pipe.
    // Without the console (its pipes are all it needs): neither Ctrl-C nor
    // Ctrl-Break there reaches it, which a group of its own alone would not
    // give (Ctrl-Break goes to every process of the console); the parent
    // handles them and stops it through its standard input. From the
    // window, which has no console, no console window opens for it either.
    const DWORD flags = CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS;
    const BOOL started = ::CreateProcessW(self.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                          nullptr, &startup, &process);
    const DWORD code = ::GetLastError();
    ::CloseHandle(output_write);
    ::CloseHandle(errors_write);
    ::CloseHandle(control_read);
    if (!started) {
        error = errorText(code);
        ::CloseHandle(output_read);
        ::CloseHandle(errors_read);
        ::CloseHandle(control_write);
        return nullptr;
    }
    ::CloseHandle(process.hThread);
    return std::make_unique<WindowsDeviceProcess>(process.hProcess, output_read, errors_read, control_write);
}

