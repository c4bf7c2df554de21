/*
 * Resolves port names to a comparable key and describes the terminal on standard error.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "cli/device_process.h"
#include "devices/device_choice.h"

const bool kWindowsPortNames = false;

// Links to one device give one key; a path that cannot be resolved stays as it is.
std::string system_port_key(const std::string& port) {
    const std::string path = port_key(port, false);
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

bool redraw_in_place_available() { return ::isatty(STDERR_FILENO) == 1; }

// 0 means the width is unknown.
size_t terminal_columns() {
    struct winsize size{};
    if (::isatty(STDERR_FILENO) != 1 || ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}
