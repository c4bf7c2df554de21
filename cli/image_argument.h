// The port and the image file named on a command line (flash, verify).
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

// What --port takes, in every command's help, with this system's names
// (system/posix/port_option_help.cpp, system/win32/port_option_help.cpp).
extern const char* const kPortOptionHelp;

// Adds -p/--port PORT with the text every command that updates shows; one
// value per --port, given any number of times.
void add_port_option(CLI::App& command, std::vector<std::string>& ports);

// Throws UsageError for an empty port or file name; tells the user
// "Файл не найден" and returns false when the file is not a regular file
// (the window's check is "a file exists": a folder named fw.bin is not one).
bool image_file_given(const std::string& port, const std::string& file);

// The same for a raw image only: a name that does not end in ".bin" is a
// usage error (any letter case counts); `why` says who asks ("--fast записывает" ...).
bool raw_image_given(const std::string& port, const std::string& file, const std::string& why);
