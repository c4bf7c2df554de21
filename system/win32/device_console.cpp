/*
 * Port keys by the Windows rule, and what the console behind standard error can do; 0 columns or
 * false when there is no console.
 */
#include <windows.h>

#include "cli/device_process.h"
#include "devices/device_choice.h"

const bool kWindowsPortNames = true;

std::string system_port_key(const std::string& port) { return port_key(port, kWindowsPortNames); }

size_t terminal_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    // Both edges are inclusive: Left 0 and Right 79 give 80 columns.
    return static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

bool redraw_in_place_available() {
    HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!::GetConsoleMode(errors, &mode)) return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           ::SetConsoleMode(errors, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}
