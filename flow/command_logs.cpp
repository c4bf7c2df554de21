#include "flow/command_logs.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

std::string command_log_folder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    fs::path base;
    if (state && *state) {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : ".") / ".local" / "state";
    }
    return (base / "pelorus-wifi-update" / "logs").string();
}

std::string new_command_log(const std::string& folder, std::time_t now, size_t keep) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder, error)) return "";

    // Names sort as they were made: the oldest go first.
    std::vector<fs::path> logs;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file(error) && entry.path().extension() == ".log") logs.push_back(entry.path());
    std::sort(logs.begin(), logs.end());
    const size_t others = keep > 0 ? keep - 1 : 0;
    for (size_t i = 0; i + others < logs.size(); ++i) fs::remove(logs[i], error);

    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    fs::path path = fs::path(folder) / (std::string(stamp) + ".log");
    for (int n = 2; fs::exists(path, error); ++n) path = fs::path(folder) / (std::string(stamp) + "_" + std::to_string(n) + ".log");
    return path.string();
}
