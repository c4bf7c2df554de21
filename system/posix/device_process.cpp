#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "devices/device_process.h"
#include "devices/process_end.h"

extern char** environ;

namespace {

int readSome(int fd, char* buffer, int size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR) continue;
        return n > 0 ? static_cast<int>(n) : 0;
    }
}

std::string signalName(int number) {
    static const struct {
        int number;
        const char* name;
    } known[] = {{SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
                 {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
                 {SIGKILL, "SIGKILL"}, {SIGSEGV, "SIGSEGV"}, {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"},
                 {SIGTERM, "SIGTERM"}, {SIGSYS, "SIGSYS"}};
    for (const auto& signal : known)
        if (signal.number == number) return signal.name;
    return "сигнал " + std::to_string(number);
}

// The signals a program raises on itself when it fails (a fault, an abort).
bool crashSignal(int number) {
    return number == SIGSEGV || number == SIGBUS || number == SIGILL || number == SIGFPE || number == SIGABRT ||
           number == SIGTRAP || number == SIGSYS;
}

ProcessEnd endOf(int status) {
    if (WIFEXITED(status)) return {ProcessEnd::Kind::Exited, WEXITSTATUS(status), ""};
    const int signal = WTERMSIG(status);
    return {crashSignal(signal) ? ProcessEnd::Kind::Crashed : ProcessEnd::Kind::Signalled, 0, signalName(signal)};
}

class PosixDeviceProcess : public DeviceProcess {
public:
    PosixDeviceProcess(pid_t pid, int output, int errors, int control)
        : pid_(pid), output_(output), errors_(errors), control_(control) {}
    ~PosixDeviceProcess() override {
        wait();
        if (enforcer_.joinable()) enforcer_.join();
        ::close(output_);
        ::close(errors_);
        ::close(control_);
    }
    int readOutput(char* buffer, int size) override { return readSome(output_, buffer, size); }
    int readErrors(char* buffer, int size) override { return readSome(errors_, buffer, size); }
    ProcessEnd wait() override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (pid_ > 0) {
            // Waited for without reaping it first: until it is reaped (under
            // the lock) its number cannot go to another process that stop()
            // would hit.
            lock.unlock();
            siginfo_t info{};
            while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
            }
            lock.lock();
            int status = 0;
            pid_t waited;
            while ((waited = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
            }
            end_ = waited == pid_ ? endOf(status)
                                  : ProcessEnd{ProcessEnd::Kind::Unknown, 0, std::string("waitpid: ") + std::strerror(errno)};
            pid_ = -1;
            ended_.notify_all();
        }
        return end_;
    }
    void stop() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pid_ <= 0 || asked_) return;
        asked_ = true;
        // A socket, not a pipe: a process that has ended cannot make this
        // write raise SIGPIPE here.
        const std::string line = std::string(kStopRequestLine) + "\n";
        [[maybe_unused]] const ssize_t sent = ::send(control_, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        enforcer_ = std::thread([this] {
            std::unique_lock<std::mutex> held(mutex_);
            // Still there (not reaped, so its number is its own): its group
            // is its own, whatever it started goes too.
            if (!ended_.wait_for(held, kStopGrace, [this] { return pid_ <= 0; })) ::kill(-pid_, SIGKILL);
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    pid_t pid_;
    int output_, errors_;
    int control_;  // its standard input's other end
    bool asked_ = false;
    std::thread enforcer_;
    ProcessEnd end_;
};

}  // namespace

const char* const kCommandLineProgramFile = "pelorus-wifi";

int read_own_input(char* buffer, int size) { return readSome(STDIN_FILENO, buffer, size); }

std::string own_program_path(std::string& error) {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        error = std::strerror(errno);
        return "";
    }
    return std::string(self, static_cast<size_t>(length));
}

std::unique_ptr<DeviceProcess> start_device_process(const std::string& program,
                                                    const std::vector<std::string>& arguments, std::string& error) {

    // Started with SIGCHLD ignored, the kernel would reap the devices'
    // processes itself and their exit status would be lost.
    struct sigaction child_signal{};
    if (::sigaction(SIGCHLD, nullptr, &child_signal) == 0 && child_signal.sa_handler == SIG_IGN) {
        child_signal.sa_handler = SIG_DFL;
        ::sigaction(SIGCHLD, &child_signal, nullptr);
    }

    // Close-on-exec: another device's process must not hold these open,
    // or this one's end would not be seen until that one ends too.
    int output[2], errors[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        ::close(output[0]);
        ::close(output[1]);
        return nullptr;
    }
    int control[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) {
        error = std::strerror(errno);
        for (const int fd : {output[0], output[1], errors[0], errors[1]}) ::close(fd);
        return nullptr;
    }
    std::vector<std::string> text = {program};
    text.insert(text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : text) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, control[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    // A group of its own (a terminal's Ctrl-C is the parent's to handle),
    // with no signal blocked (the parent waits for Ctrl-C on a thread with
    // it blocked everywhere else) and the default action for the one that stops it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, stopping;
    sigemptyset(&none);
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &stopping);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(errors[1]);
    ::close(control[1]);
    if (failed != 0) {
        error = std::strerror(failed);
        ::close(output[0]);
        ::close(errors[0]);
        ::close(control[0]);
        return nullptr;
    }
    return std::make_unique<PosixDeviceProcess>(pid, output[0], errors[0], control[0]);
}

