// Why a serial port could not be opened, told to the user in plain words
// with what fixes it: no access (the udev rule or the dialout group), the
// port is not there (unplugged), another program holds it (named when the
// system can tell, as fuser would), or the path is no serial port at all.
// Found out from the path and the error of the open, without opening the
// port again; the processes that hold it are read from /proc. On Windows
// the error of the open alone tells the problem (no holders, no access
// rights to a port), and only the text below is used.
#pragma once

#include <string>
#include <vector>

enum class PortOpenProblem {
    None,
    NotChosen,         // no port name at all: none chosen in the list, none typed
    Missing,           // no such device: unplugged, or a wrong name
    NotSerial,         // exists but is not a terminal device
    PermissionDenied,  // the user may not open it
    Busy,              // another open file holds it (flock or TIOCEXCL)
    Other,             // any other error of the open
};

struct PortHolder {
    long pid = 0;  // the system's process id
    std::string name;  // the process's command name
};

struct PortOpenFailure {
    PortOpenProblem problem = PortOpenProblem::None;
    std::string path;  // the device path, "/dev/ttyACM0"
    std::string error_text;  // the system's words for the failed call's error, "" when unknown
    std::vector<PortHolder> holders;
};

// `open_errno` is the errno of the failed open, flock or check (0 when the
// caller does not know it, as with a toolkit's serial port).
PortOpenFailure diagnose_port_open(const std::string& path, int open_errno, const std::string& proc_root = "/proc");

// The processes that hold `path`: the owner of a flock on it if there is
// one, else every process with it open. Those the user may not inspect are
// missing from the list.
std::vector<PortHolder> port_holders(const std::string& path, const std::string& proc_root = "/proc");

// Every other process with the device `path` open, this one aside: a reader
// that neither locks nor asks for exclusive use (a script, a terminal program
// without locking) would share the line's bytes with us. Found as fuser
// would; those the user may not inspect are missing.
std::vector<PortHolder> other_port_openers(const std::string& path, const std::string& proc_root = "/proc");

// On Windows the error of CreateFile alone tells the problem: a port held by
// another program is refused with "access denied" (no holders are known).
// `port` is the name the user chose ("COM3"). Windows only.
PortOpenFailure diagnose_windows_port_open(const std::string& port, unsigned long error);

// The text for the user, one or two sentences in Russian like the windows'
// messages; "" for PortOpenProblem::None.
std::string describe_port_open_failure(const PortOpenFailure& failure);

// The text for an empty port name, the same in every command and window:
// it says that no port was chosen rather than that "" did not open.
std::string no_port_chosen_text();
