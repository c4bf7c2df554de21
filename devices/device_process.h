// A device's own process in a batch: the command-line program started with
// the given arguments, its standard output and standard error coming back
// through pipes. It runs in a process group of its own and, on Windows,
// without the console, so a terminal's Ctrl-C or Ctrl-Break reaches only the
// parent, which decides. Its standard input is the parent's channel to it:
// a line "stop" asks it to stop at its update's next safe point (the
// command line's second Ctrl-C, the several-devices window's "Стоп"): it
// lets a running erase finish, sends "WRUN", frees its port and says what
// each copy holds; one that has not ended kStopGrace later is ended by force. The command line starts itself so; the
// several-devices window starts the command line beside its own program.
// One file per system (system/posix/device_process.cpp: posix_spawn;
// system/win32/device_process.cpp: CreateProcessW).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/process_end.h"

class DeviceProcess {
public:
    virtual ~DeviceProcess() = default;
    // Blocking reads of its standard output and standard error: the count
    // read, 0 at the end (the process closed it or ended).
    virtual int readOutput(char* buffer, int size) = 0;
    virtual int readErrors(char* buffer, int size) = 0;
    // Waits for the end: how it ended (its exit status, a crash or a
    // signal, or why that cannot be known).
    virtual ProcessEnd wait() = 0;
    // Asks it to stop half-way, through its standard input, and ends it by
    // force if it is still there kStopGrace later (from any thread; nothing
    // once it has ended or was asked already).
    virtual void stop() = 0;
};

// The line on a device's standard input that asks it to stop, the exit
// status of a process that stopped so, and how long it is given: the
// longest safe point is an erase of a whole 1 MiB copy, which the loader
// waits up to 30 s for, and one block's answer after it.
inline constexpr const char* kStopRequestLine = "stop";
inline constexpr int kStoppedExitCode = 130;
inline constexpr std::chrono::seconds kStopGrace(40);

// In a device's own process: standard input read on a thread of its own,
// `on_stop` called there when the stop line comes. Its end (the parent gone)
// asks nothing: an update cut short would leave its module half written.
void listen_for_stop_request(std::function<void()> on_stop);

// Starts `program` with `arguments` (after the program's name); null with
// `error` set when it cannot be started.
std::unique_ptr<DeviceProcess> start_device_process(const std::string& program,
                                                    const std::vector<std::string>& arguments, std::string& error);

// The file of the program this process runs; "" with `error` set when the
// system does not tell.
std::string own_program_path(std::string& error);

// The command line's program file as this system names it
// ("pelorus-wifi", "pelorus-wifi.exe").
extern const char* const kCommandLineProgramFile;

// The command line's program in the folder of this process's own program
// (how the window finds it once installed: both lie in one folder).
std::string command_line_beside_own_program();

// Reads the process to its end: each line of its standard error (without its
// line end) to `line` as it comes, its standard output whole into `output`
// (read on a thread of its own, so neither pipe can fill up and stall it).
// Blocks; call wait() after it for the end.
void read_device_process(DeviceProcess& process, std::string& output,
                         const std::function<void(const std::string& line)>& line);
