// How a device's own process ended, and what the batch tells of it: only an
// exit with 0 updated the device; a crash, a signal, a silent exit or an end
// the system cannot tell is named in the device's outcome.
#pragma once

#include <string>

// How a device's process ended, as the system tells it.
struct ProcessEnd {
    enum class Kind { Exited, Crashed, Signalled, Unknown };
    Kind kind = Kind::Unknown;
    int code = 0;      // Exited: its exit status
    std::string name;  // Crashed, Signalled: the signal ("SIGSEGV") or the
                       // system's code; Unknown: why the system could not tell
};

// Only a process that exited with 0 updated its device.
bool process_succeeded(const ProcessEnd& end);

// What the summary adds to a device's own messages about its process's end:
// nothing when it exited normally and said why (or succeeded); a crash, a
// signal, a silent exit or an end that cannot be known, named as such.
std::string process_end_text(const ProcessEnd& end, bool said_something);

// The message of a device whose process could not be started.
std::string process_not_started_text(const std::string& error);
