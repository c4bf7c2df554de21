// A user's folders as the XDG base directories name them: the data under
// $XDG_DATA_HOME, the command logs (state, not data: they may go) under
// $XDG_STATE_HOME, each in a folder named as the program.
#include <cstdlib>
#include <filesystem>

#include "kept/command_logs.h"
#include "kept/user_data_folder.h"

namespace fs = std::filesystem;

std::string user_base_folder(const char* variable, const char* under_local) {
    const char* set = std::getenv(variable);
    if (set && *set) return set;
    const char* home = std::getenv("HOME");
    return (fs::path(home && *home ? home : ".") / ".local" / under_local).string();
}

std::string user_data_folder() {
    const std::string base = user_base_folder("XDG_DATA_HOME", "share");
    return (fs::path(base) / "pelorus-wifi-update").string();
}

std::string command_log_folder() {
    const std::string base = user_base_folder("XDG_STATE_HOME", "state");
    return (fs::path(base) / "pelorus-wifi-update" / "logs").string();
}

// These folders never moved.
void move_earlier_user_data() {}
