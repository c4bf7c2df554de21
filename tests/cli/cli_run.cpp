/*
 * Starts a command in a child process with its output going to files in a fresh temporary folder,
 * then turns those files and the exit status into a CliRun. The constructor prepares arguments,
 * environment and descriptors before it forks. Collecting reaps the child first, then reads the
 * files and deletes the folder, so results can be had only once. The other helpers supply what a
 * test puts around such a run: input images, a list of child processes from /proc, and a file to
 * watch while the command writes to it.
 */
#include "cli_run.h"

#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "log_file_parts.h"

extern char** environ;

namespace {

// A file that cannot be opened reads as an empty string, so output that was never created looks
// the same as output left empty.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

CliProcess::CliProcess(const std::vector<std::string>& args, const CliSetup& setup) {
    char dir_template[] = "/tmp/pelorus-cli-XXXXXX";
    // mkdtemp replaces the X's in the array itself, which is why the template is not a constant.
    dir_ = mkdtemp(dir_template);
    out_path_ = dir_ + "/out";
    err_path_ = dir_ + "/err";
    log_path_ = dir_ + "/log";

    const bool drop = setup.as_unprivileged_user && ::geteuid() == 0;
    // The unprivileged user may not enter the folders above the build tree
    // (a checkout under /root): it runs a copy of the program in this run's
    // folder, which every user may enter, so that the test does not depend
    // on where the checkout lies.
    std::string program = PELORUS_WIFI_PATH;
    if (drop && setup.program.empty()) {
        program_copy_ = dir_ + "/pelorus-wifi";
        std::filesystem::copy_file(PELORUS_WIFI_PATH, program_copy_);
        ::chmod(program_copy_.c_str(), 0755);
        ::chmod(dir_.c_str(), 0711);
        program = program_copy_;
    }

    std::vector<std::string> argv_text = setup.program;
    if (argv_text.empty()) argv_text.push_back(program);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    if (setup.keep_log) {
        argv_text.push_back("--log");
        argv_text.push_back(setup.path_prefix + log_path_);
    }
    // These pointers borrow the strings in argv_text, which must not change from here until the
    // fork.
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The record of updates goes to this run's folder, not the user's:
    // writable by whoever the program runs as.
    const std::string data = dir_ + "/data";
    ::mkdir(data.c_str(), 0777);
    ::chmod(data.c_str(), 0777);
    record_path_ = data + "/pelorus-wifi-update/updates.csv";
    // The caller's entries come first and the inherited environment last, so a lookup that takes
    // the first match finds the test's value for a repeated name.
    std::vector<std::string> env_text = setup.env;
    env_text.push_back("XDG_DATA_HOME=" + data);
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(nullptr);

    // Files are opened before privileges are dropped, so the program can
    // write them whoever it runs as.
    const int out_fd = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err_fd = setup.stderr_fd >= 0 ? setup.stderr_fd
                                            : ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    struct sigaction ignored{};
    ignored.sa_handler = SIG_IGN;

    // Only async-signal-safe calls in the child: the test process has threads.
    pid_t pid = ::fork();
    if (pid == 0) {
        // An ignored signal stays ignored across exec, so the program starts out with this
        // setting.
        if (setup.ignore_child_signal) ::sigaction(SIGCHLD, &ignored, nullptr);
        // The copies dup2 makes do not carry the close-on-exec flag, so 0, 1 and 2 survive the
        // exec while the O_CLOEXEC originals close.
        if (setup.stdin_fd >= 0) ::dup2(setup.stdin_fd, 0);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        // The user id goes last: once it is given up, the process may no longer change its groups.
        if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 || ::setuid(kUnprivilegedId) != 0))
            ::_exit(127);
        if (setup.program.empty())
            ::execve(argv[0], argv.data(), env.data());
        else
            ::execvpe(argv[0], argv.data(), env.data());
        ::_exit(127);
    }
    pid_ = pid;
    ::close(out_fd);
    // A descriptor passed in by the caller stays open here and is the caller's to close.
    if (setup.stderr_fd < 0) ::close(err_fd);
}

CliProcess::~CliProcess() {
    if (pid_ > 0 || !dir_.empty()) wait();
}

// A second call finds neither a process nor a folder and returns an empty run with status -1.
CliRun CliProcess::wait() {
    CliRun run;
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
    }
    if (dir_.empty()) return run;
    run.out = slurp(out_path_);
    run.err = slurp(err_path_);
    const LogFileParts log = split_log_file(slurp(log_path_));
    run.log = log.body;
    run.log_header = log.header;
    run.log_outcome = log.outcome;
    run.record = slurp(record_path_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    // The empty name marks the run as collected, for later calls and for the destructor.
    dir_.clear();
    return run;
}

CliRun CliProcess::waitAtMost(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // With WNOHANG the call returns 0 while the child still runs. Once it returns the pid, the
        // child is reaped and its status exists only here, so it is put into the run after wait()
        // has filled the rest.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            CliRun run = wait();  // only collects the files now
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // wait() then reaps the killed process and still collects what it had written.
    if (pid_ > 0) kill(pid_, SIGKILL);
    CliRun run = wait();
    run.status = -1;
    return run;
}

CliRun runCli(const std::vector<std::string>& args, const CliSetup& setup) {
    return CliProcess(args, setup).wait();
}

ImageFile::ImageFile(const std::vector<uint8_t>& bytes, const std::string& name, bool folder) {
    char dir[] = "/tmp/pelorus-image-XXXXXX";
    dir_ = mkdtemp(dir);
    chmod(dir_.c_str(), 0755);
    path_ = dir_ + "/" + name;
    // A name may lead through folders of its own ("Прошивки/fw.bin").
    for (auto slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        mkdir((dir_ + "/" + name.substr(0, slash)).c_str(), 0755);
    if (folder) {
        mkdir(path_.c_str(), 0755);
    } else {
        // The unnamed stream is destroyed at the end of this statement, so the bytes are written
        // out before the mode changes.
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        chmod(path_.c_str(), 0644);
    }
}

ImageFile::~ImageFile() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::vector<uint8_t> imagePattern(size_t size) {
    std::vector<uint8_t> b(size);
    // The shifted term keeps neighbouring 256-byte stretches from being equal: byte 0 is 7, byte
    // 256 is 7 ^ 1 = 6. The pattern repeats after 65536 bytes.
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((i * 131 + 7) ^ (i >> 8));
    return b;
}

std::vector<ChildProcess> child_processes(int parent) {
    std::vector<ChildProcess> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        const std::string stat = slurp(entry.path() / "stat");
        // The command name stands in parentheses and may itself hold blanks or parentheses, so
        // fields are counted from the last one: "42 (a) b) S 7 42" gives state S, parent 7, group
        // 42.
        const size_t close = stat.rfind(')');
        // A process may end between the listing and this read; its empty text is skipped.
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        int ppid = 0, group = 0;
        fields >> state >> ppid >> group;
        if (ppid != parent) continue;
        std::string command = slurp(entry.path() / "cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        found.push_back({std::stoi(name), command, group});
    }
    return found;
}

GrowingFile::GrowingFile() {
    char name[] = "/tmp/pelorus-cli-err-XXXXXX";
    fd_ = ::mkstemp(name);
    path_ = name;
}

GrowingFile::~GrowingFile() {
    ::close(fd_);
    ::unlink(path_.c_str());
}

std::string GrowingFile::text() const { return slurp(path_); }

bool GrowingFile::waitFor(const std::string& wanted, std::chrono::milliseconds limit, size_t times) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::string now = text();
        size_t found = 0;
        // Moving on by one character counts overlapping matches too: "aa" is found twice in "aaa".
        for (size_t at = now.find(wanted); at != std::string::npos; at = now.find(wanted, at + 1)) ++found;
        if (found >= times) return true;
        // The time is checked after the search, so even a limit of zero reads the file once.
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
