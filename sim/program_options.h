// Command-line options of pelorus-sim, parsed into the Device's Options and
// the program's own file names. A pure function, so the option table can be
// tested without starting the program.
#pragma once

#include "sim/records.h"

#include <string>
#include <vector>

namespace sim {

struct ProgramOptions {
    Options device;
    std::string save_flash;     // the whole flash, written on exit
    std::string save_packages;  // the received package blocks, concatenated, written on exit
    std::string load_flash;     // flash contents at start (from offset 0), before the settings
    bool help = false;
    std::string error;          // not empty: the arguments were refused, with this reason
};

ProgramOptions parseProgramOptions(const std::vector<std::string>& args);  // without the program name

std::string programUsage();

}  // namespace sim
