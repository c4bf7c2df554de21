/*
 * Runs this program's own executable again as a child process, with its standard output and error
 * each on a pipe, and tells ports and terminals apart for the batch display. start_device_process
 * makes the pipes and spawns; the returned object owns the two read ends and the process id. Both
 * pipes are to be read to their end before wait(), since a child blocked on a full pipe does not
 * exit.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cli/device_batch.h"
#include "cli/device_process.h"

extern char** environ;

namespace {

// Returns 0 both at the end of the pipe and on a read error, so a reader has one condition to stop
// on. A read broken off by a signal is repeated, not taken for the end.
int readSome(int fd, char* buffer, int size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR) continue;
        return n > 0 ? static_cast<int>(n) : 0;
    }
}

class PosixDeviceProcess : public DeviceProcess {
public:
    PosixDeviceProcess(pid_t pid, int output, int errors) : pid_(pid), output_(output), errors_(errors) {}
    ~PosixDeviceProcess() override {
        // Reaps the child if nobody has waited yet, so no zombie is left; this blocks until it
        // exits.
        wait();
        ::close(output_);
        ::close(errors_);
    }
    int readOutput(char* buffer, int size) override { return readSome(output_, buffer, size); }
    int readErrors(char* buffer, int size) override { return readSome(errors_, buffer, size); }
    int wait() override {
        if (pid_ > 0) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            // An exit with code 1 gives 1; a child ended by a signal has no exit code and gives
            // -1.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            // Marks the child as reaped: its id may be reused by the system, so later calls return
            // the kept status without another waitpid.
            pid_ = -1;
        }
        return status_;
    }

private:
    pid_t pid_;
    int output_, errors_;
    int status_ = -1;
};

}  // namespace

std::unique_ptr<DeviceProcess> start_device_process(const std::vector<std::string>& arguments, std::string& error) {
    char self[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for it.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    self[length] = '\0';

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
    std::vector<std::string> text = {self};
    text.insert(text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `text`, which must stay unchanged until posix_spawn
    // returns.
    for (std::string& argument : text) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not inherit close-on-exec, so the child keeps 1 and 2 while the
    // pipe's original descriptors close.
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawn returns its error number and does not promise to set errno. Whatever it returns,
    // the parent then closes its write ends: held open, they would keep the reads from ever seeing
    // the end.
    const int failed = ::posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(errors[1]);
    if (failed != 0) {
        error = std::strerror(failed);
        ::close(output[0]);
        ::close(errors[0]);
        return nullptr;
    }
    return std::make_unique<PosixDeviceProcess>(pid, output[0], errors[0]);
}

std::string system_port_key(const std::string& port) {
    // A port that is not there cannot be resolved and keeps its plain path as key, so missing
    // ports can still be compared.
    const std::string path = port_key(port, false);
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

bool redraw_in_place_available() { return ::isatty(STDERR_FILENO) == 1; }
