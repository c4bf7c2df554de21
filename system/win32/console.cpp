#include <io.h>
#include <windows.h>

#include <atomic>
#include <string>

#include "cli/console.h"

namespace {

std::atomic<bool> stop_requested{false};
// Standard input is a console in raw mode: keys are read as typed.
std::atomic<bool> reading_keys{false};
constexpr DWORD kInputPollMs = 100;

BOOL WINAPI requestStop(DWORD) {
    // Ctrl-C (while the console is not raw), Ctrl-Break, closing the console
    // window, logging off: the session ends and puts the console back.
    stop_requested = true;
    return TRUE;
}

// Waits for typed keys and returns them as UTF-8; "" when the console
// fails. A character beyond the first plane may arrive in two reads, one
// half each: the first half waits for the second.
std::string ReadKeys(HANDLE input) {
    static wchar_t high_half = 0;
    for (;;) {
        // Wait until the console has input before reading it: Wine's console
        // on a Unix terminal delivered keys more often so; Windows does not mind.
        const DWORD ready = ::WaitForSingleObject(input, kInputPollMs);
        if (ready == WAIT_TIMEOUT) continue;
        if (ready != WAIT_OBJECT_0) return "";
        wchar_t units[65];
        DWORD count = 0;
        if (high_half != 0) units[count++] = high_half;
        high_half = 0;
        DWORD got = 0;
        if (!::ReadConsoleW(input, units + count, 64, &got, nullptr) || got == 0) return "";
        count += got;
        if (units[count - 1] >= 0xD800 && units[count - 1] < 0xDC00) high_half = units[--count];
        char utf8[65 * 3];
        const int size = count == 0 ? 0
                                    : ::WideCharToMultiByte(CP_UTF8, 0, units, static_cast<int>(count), utf8,
                                                            sizeof utf8, nullptr, nullptr);
        if (size > 0) return std::string(utf8, static_cast<size_t>(size));
    }
}

}  // namespace

// The C runtime answers a console with a flag bit (0x40), not 1.
bool is_terminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

struct ConsoleSession::Saved {
    bool raw = false;
    DWORD mode = 0;
};

ConsoleSession::ConsoleSession(bool read_keys) : saved_(std::make_unique<Saved>()) {
    stop_requested = false;
    ::SetConsoleCtrlHandler(requestStop, TRUE);
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (!read_keys || !::GetConsoleMode(input, &saved_->mode)) return;
    // Keys as typed: no line editing, no echo, Ctrl-C as a key. Keys typed
    // before the session began are kept: they were meant for it.
    const DWORD raw = saved_->mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    saved_->raw = ::SetConsoleMode(input, raw) != 0;
    reading_keys = saved_->raw;
}

ConsoleSession::~ConsoleSession() {
    if (saved_->raw) {
        reading_keys = false;
        ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), saved_->mode);
    }
    ::SetConsoleCtrlHandler(requestStop, FALSE);
}

bool ConsoleSession::Raw() const { return saved_->raw; }

bool ConsoleSession::StopRequested() { return stop_requested; }

int ConsoleSession::ReadInput(unsigned char* buffer, int count) {
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (reading_keys) {
        // What does not fit waits for the next call.
        static std::string pending;
        if (pending.empty()) pending = ReadKeys(input);
        const int n = static_cast<int>(pending.size()) < count ? static_cast<int>(pending.size()) : count;
        pending.copy(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
        pending.erase(0, static_cast<size_t>(n));
        return n;
    }
    // A pipe or a file: its bytes as they stand; 0 at its end.
    DWORD got = 0;
    if (!::ReadFile(input, buffer, static_cast<DWORD>(count), &got, nullptr)) return 0;
    return static_cast<int>(got);
}
