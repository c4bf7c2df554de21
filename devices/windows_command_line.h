// Windows hands a new process one command line, not a list of arguments;
// the process's C runtime splits it again. A device's own process is
// started so, and must get its arguments back exactly (a log path with
// blanks, an image name with quotes). Plain text work, tested everywhere.
#pragma once

#include <string>
#include <vector>

// Windows: one command line from arguments, quoted so that the C runtime's
// (and CommandLineToArgvW's) split gives them back unchanged.
std::string windows_command_line(const std::vector<std::string>& arguments);
