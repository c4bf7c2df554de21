// Running pelorus-wifi as a user would, for the command-line tests: its
// exit status, standard output, standard error and (when asked for) the
// diagnostic log it kept through --log.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct CliRun {
    int status = -1;  // the exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
    std::string log;  // the log's own lines, as they were written
    // The header and outcome the --log file has around them.
    std::string log_header;
    std::string log_outcome;
    std::string record;  // the record of updates in its default place (the run's own folder)
};

struct CliSetup {
    int stdin_fd = -1;      // standard input comes from here, else the test's own
    int stderr_fd = -1;     // standard error goes here, else to a file
    bool keep_log = false;  // append "--log FILE" and read FILE back
    std::vector<std::string> env;  // extra NAME=VALUE entries
    // What runs: this build's pelorus-wifi when empty, else this command
    // line, looked up in PATH (e.g. wine and the Windows program).
    std::vector<std::string> program;
    // Put before the log's path as the program is given it ("Z:" for a
    // program under Wine, whose drive Z: is the root of the file system).
    std::string path_prefix;
    // Run as the unprivileged user (nobody) when the test runs as root (a
    // copy of the program, wherever the checkout lies); a normal user runs
    // the program as itself.
    bool as_unprivileged_user = false;
    // Start it with SIGCHLD ignored, as some parents (service managers,
    // shells' scripts) do: the kernel then reaps its children itself.
    bool ignore_child_signal = false;
};

inline constexpr unsigned kUnprivilegedId = 65534;

CliRun runCli(const std::vector<std::string>& args, const CliSetup& setup = {});

// The same, started and left running until wait(): for a test that talks to
// the command (keys, signals) while it runs.
class CliProcess {
public:
    CliProcess(const std::vector<std::string>& args, const CliSetup& setup = {});
    ~CliProcess();  // waits for the process if wait() was not called
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    int pid() const { return pid_; }
    CliRun wait();
    // wait(), but a process still running after `limit` is killed (status -1).
    CliRun waitAtMost(std::chrono::milliseconds limit);

private:
    std::string dir_, out_path_, err_path_, log_path_;
    std::string program_copy_;  // the program as the unprivileged user runs it
    std::string record_path_;
    int pid_ = -1;
};

// A file (or, with folder set, a directory) of the given name in a fresh
// temporary directory, removed again by the destructor; a name with slashes
// puts it in folders of those names. Readable by every
// user, so that a run as another user gets as far as the port.
class ImageFile {
public:
    ImageFile(const std::vector<uint8_t>& bytes, const std::string& name, bool folder = false);
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string dir_, path_;
};

std::vector<uint8_t> imagePattern(size_t size);

// The processes `parent` started (a batch's devices' own), each with its
// command line (arguments joined by blanks) and its process group.
struct ChildProcess {
    int pid = 0;
    std::string command;
    int group = 0;
};
std::vector<ChildProcess> child_processes(int parent);

// Standard error of a running command kept in a file (CliSetup::stderr_fd =
// fd()), read by the test as it grows.
class GrowingFile {
public:
    GrowingFile();
    ~GrowingFile();
    GrowingFile(const GrowingFile&) = delete;
    GrowingFile& operator=(const GrowingFile&) = delete;
    int fd() const { return fd_; }
    std::string text() const;
    // Waits until `text` is in the file `times` times; false after `limit`.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(60),
                 size_t times = 1) const;

private:
    std::string path_;
    int fd_ = -1;
};
