// pelorus-wifi-update.exe used under Wine as a person would use it: on an X
// server of its own (Xvfb) and a Wine prefix of its own whose windows live on
// Wine's virtual desktop. The driver (driver/window_driver.cpp) does one
// step a run and prints what the window showed; the window's tests and the
// benchmarks of the window both go through here.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class CliProcess;

// The X server and the prefix, for as long as the object lives (one at a
// time in a program). Throws when either does not start.
class WineDesktop {
public:
    explicit WineDesktop(const std::string& prefix);
    ~WineDesktop();
    WineDesktop(const WineDesktop&) = delete;
    WineDesktop& operator=(const WineDesktop&) = delete;

private:
    pid_t xvfb_ = -1;
};

// The prefix and the environment of the desktop that lives now.
const std::string& winePrefix();
std::vector<std::string> wineEnv();

// A path as a user types it into the open dialog: drive Z: is the root.
std::string windowsPath(const std::string& path);

// What the driver printed: each "name: value" line, values in order.
struct Seen {
    int status = -1;
    std::multimap<std::string, std::string> values;
    std::vector<std::string> all(const std::string& name) const;
    // The value when there is exactly one, else "<N values>".
    std::string one(const std::string& name) const;
    double number(const std::string& name) const;
};

// Runs the driver with `args` and returns when it has ended.
Seen drive(const std::vector<std::string>& args);

// The program running in a folder of its own (the terminal's capture goes
// to its current folder), closed through its window at the end.
class RunningWindow {
public:
    // Copied into that folder with the command line beside it, as the zip
    // and the installer lay them out, for the window to start it for each
    // device; or run where the build made it.
    enum class Layout { BuildTree, WithCommandLine };
    explicit RunningWindow(Layout layout = Layout::BuildTree);
    ~RunningWindow();
    RunningWindow(const RunningWindow&) = delete;
    RunningWindow& operator=(const RunningWindow&) = delete;
    const std::string& folder() const { return folder_; }
    // The window's process (Wine runs the program in the process it started as).
    int pid() const;

private:
    std::string folder_;
    std::vector<std::string> copies_;
    std::unique_ptr<CliProcess> process_;
};
