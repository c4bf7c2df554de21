/*
 * Holds the terminal in raw mode for the life of a session and turns the stopping signals into a
 * flag that the program polls. The constructor saves the settings and the destructor puts them
 * back, along with the default signal actions. The flag and handlers are process-wide, so sessions
 * must not overlap.
 */
#include "cli/console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void requestStop(int) { stop_requested = 1; }

void setHandler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

constexpr std::initializer_list<int> kStoppingSignals = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

struct ConsoleSession::Saved {
    bool raw = false;
    termios settings{};
};

ConsoleSession::ConsoleSession(bool read_keys) : saved_(std::make_unique<Saved>()) {
    stop_requested = 0;
    for (int signal : kStoppingSignals) setHandler(signal, requestStop);
    // Without a terminal raw stays false, and the destructor leaves the settings alone.
    if (!read_keys || ::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &saved_->settings) != 0) return;
    termios raw = saved_->settings;
    ::cfmakeraw(&raw);
    raw.c_oflag = saved_->settings.c_oflag;  // output as the user's terminal has it
    // A read waits for at least one byte, with no timeout.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Keys typed before the session began are kept: they were meant for it.
    saved_->raw = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

ConsoleSession::~ConsoleSession() {
    // Drops unread keys, so they do not reach the shell afterwards.
    if (saved_->raw) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_->settings);
    for (int signal : kStoppingSignals) setHandler(signal, SIG_DFL);
}

bool ConsoleSession::Raw() const { return saved_->raw; }

bool ConsoleSession::StopRequested() { return stop_requested != 0; }

// Returns 0 for end of input and for an error alike.
int ConsoleSession::ReadInput(unsigned char* buffer, int count) {
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer, static_cast<size_t>(count));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // Input shared with a program that made it non-blocking: wait.
            pollfd p{STDIN_FILENO, POLLIN, 0};
            if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
        }
        return n > 0 ? static_cast<int>(n) : 0;
    }
}
