/*
 * Starts an X server and a Wine prefix and runs Windows programs on them, each as a process of its
 * own. WineDesktop's constructor puts the prefix and the display into two globals, and wineEnv()
 * builds the environment of each later run from them, so a desktop must be up before drive() or
 * RunningWindow is used. RunningWindow closes its program through drive(), so it has to be
 * destroyed while the desktop still lives.
 */
#include "wine_window.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "cli_run.h"
#include "temp_file.h"

namespace {

std::string prefix_now;
std::string display_now;  // ":N" of the X server

}  // namespace

const std::string& winePrefix() { return prefix_now; }

// Wine names files and reads arguments in the locale's encoding: UTF-8, or a
// Cyrillic folder would be out of its reach whatever the window does.
std::vector<std::string> wineEnv() {
    // The empty override disables mscoree and mshtml, which keeps Wine from offering to install
    // Mono and Gecko.
    return {"WINEPREFIX=" + prefix_now, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=", "DISPLAY=" + display_now,
            "LC_ALL=C.UTF-8"};
}

std::string windowsPath(const std::string& path) {
    std::string typed = "Z:" + path;
    for (char& c : typed)
        if (c == '/') c = '\\';
    return typed;
}

WineDesktop::WineDesktop(const std::string& prefix) {
    prefix_now = prefix;
    int fds[2];
    // Xvfb picks a free display and writes its number and a newline into this pipe once it is
    // ready, so reading the number is also the wait for the server.
    if (::pipe(fds) != 0) throw std::runtime_error("no pipe for Xvfb");
    xvfb_ = ::fork();
    if (xvfb_ == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // With the parent's write end closed, an Xvfb that dies ends the read instead of blocking it,
    // and the number stays empty.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display_now = ":" + number;

    const std::string start = "DISPLAY=" + display_now + " bash " PELORUS_WINE_PREFIX_SCRIPT " start " + prefix;
    if (std::system(start.c_str()) != 0) throw std::runtime_error("the Wine prefix did not start");
    // Wine's own desktop draws the frames and keeps focus changes inside
    // Wine: an X server without a window manager would do neither.
    const std::string entries =
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\n\"Desktop\"=\"Default\"\n\n"
        "[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\n\"Default\"=\"1024x768\"\n";
    TempFile desktop(std::vector<uint8_t>(entries.begin(), entries.end()), "desktop.reg");
    CliSetup setup;
    setup.program = {PELORUS_WINE, "reg"};
    setup.env = wineEnv();
    if (runCli({"import", windowsPath(desktop.path())}, setup).status != 0)
        throw std::runtime_error("Wine's desktop could not be set");
}

WineDesktop::~WineDesktop() {
    const std::string stop = "bash " PELORUS_WINE_PREFIX_SCRIPT " stop " + prefix_now + " >/dev/null";
    (void)std::system(stop.c_str());
    // kill() with -1 would signal every process it may, hence the test; waitpid() then reaps the
    // child.
    if (xvfb_ > 0) {
        ::kill(xvfb_, SIGTERM);
        ::waitpid(xvfb_, nullptr, 0);
    }
}

std::vector<std::string> Seen::all(const std::string& name) const {
    std::vector<std::string> found;
    // equal_range() keeps equal names in the order they were inserted, which is the order printed.
    for (auto [at, end] = values.equal_range(name); at != end; ++at) found.push_back(at->second);
    return found;
}

std::string Seen::one(const std::string& name) const {
    auto found = all(name);
    return found.size() == 1 ? found[0] : "<" + std::to_string(found.size()) + " values>";
}

// A text that is no number, "<2 values>" included, reads as 0.
double Seen::number(const std::string& name) const { return std::atof(one(name).c_str()); }

Seen drive(const std::vector<std::string>& args) {
    CliSetup setup;
    setup.program = {PELORUS_WINE, PELORUS_WINDOW_DRIVER_EXE};
    setup.env = wineEnv();
    CliRun run = runCli(args, setup);
    Seen seen;
    seen.status = run.status;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Split at the first ": " only, so "title: a: b" gives "title" the value "a: b"; lines
        // without one are dropped.
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) seen.values.emplace(line.substr(0, colon), line.substr(colon + 2));
    }
    return seen;
}

RunningWindow::RunningWindow(Layout layout) {
    char folder[] = "/tmp/pelorus-window-XXXXXX";
    folder_ = ::mkdtemp(folder);
    std::string program = PELORUS_WINDOWS_WINDOW_EXE;
    if (layout == Layout::WithCommandLine) {
        for (const char* built : {PELORUS_WINDOWS_WINDOW_EXE, PELORUS_WINDOWS_EXE}) {
            copies_.push_back(folder_ + "/" + std::filesystem::path(built).filename().string());
            std::filesystem::copy_file(built, copies_.back());
        }
        program = copies_.front();
    }
    CliSetup setup;
    // The folder arrives as $0 and the Wine command as "$@", so no name needs quoting. exec
    // replaces the shell, so pid() gives Wine's process and not the shell's.
    setup.program = {"sh", "-c", "cd \"$0\" && exec \"$@\"", folder_, PELORUS_WINE, program};
    setup.env = wineEnv();
    process_ = std::make_unique<CliProcess>(std::vector<std::string>{}, setup);
}

RunningWindow::~RunningWindow() {
    drive({"close"});
    process_->waitAtMost(std::chrono::seconds(20));
    // rmdir() removes only an empty folder, so the capture and the copies go first, after the
    // program has had time to end.
    std::remove((folder_ + "/diag.txt").c_str());
    for (const std::string& copy : copies_) std::remove(copy.c_str());
    ::rmdir(folder_.c_str());
}

int RunningWindow::pid() const { return process_->pid(); }
