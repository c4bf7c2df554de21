// A device's own process in a batch: the command-line program started with
// the given arguments, its standard output and standard error coming back
// through pipes, standard input shared. It runs in a process group of its
// own, so a terminal's Ctrl-C reaches only the parent, which decides. The
// command line starts itself so; the several-devices window starts the
// command line beside its own program.
// One file per platform (device_process_posix.cpp: posix_spawn;
// device_process_win32.cpp: CreateProcessW).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "flow/device_batch.h"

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
    // Stops it half-way (from any thread; nothing once it has ended).
    virtual void stop() = 0;
};

// Starts `program` with `arguments` (after the program's name); null with
// `error` set when it cannot be started.
std::unique_ptr<DeviceProcess> start_device_process(const std::string& program,
                                                    const std::vector<std::string>& arguments, std::string& error);

// The file of the program this process runs; "" with `error` set when the
// system does not tell.
std::string own_program_path(std::string& error);

// The command line's program in the folder of this process's own program
// (how the window finds it once installed: both lie in one folder).
std::string command_line_beside_own_program();

// Reads the process to its end: each line of its standard error (without its
// line end) to `line` as it comes, its standard output whole into `output`
// (read on a thread of its own, so neither pipe can fill up and stall it).
// Blocks; call wait() after it for the end.
void read_device_process(DeviceProcess& process, std::string& output,
                         const std::function<void(const std::string& line)>& line);
