#include "flow/command_logs.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "flow/log_header.h"
#include "flow/user_data_folder.h"

#ifdef _WIN32
#include <windows.h>

#include "link/utf8_path.h"
#endif

namespace fs = std::filesystem;

namespace {

// Paths are UTF-8 text here; plain char text would be read in Windows' ANSI
// code page and miss a Cyrillic user name.
fs::path from_utf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string to_utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

std::string command_log_folder() {
#ifdef _WIN32
    // In the program's one data folder, under the local application data
    // (not roaming: logs stay on the machine that made them).
    return to_utf8(from_utf8(user_data_folder()) / u8"logs");
#else
    const std::string base = user_base_folder("XDG_STATE_HOME", "state");
    return (fs::path(base) / "pelorus-wifi-update" / "logs").string();
#endif
}

std::string new_command_log(const std::string& folder, std::time_t now, size_t keep) {
    std::error_code error;
    const fs::path where = from_utf8(folder);
    fs::create_directories(where, error);
    if (!fs::is_directory(where, error)) return "";

    // Names sort as they were made: the oldest go first.
    std::vector<fs::path> logs;
    for (const fs::directory_entry& entry : fs::directory_iterator(where, error))
        if (entry.is_regular_file(error) && entry.path().extension() == ".log") logs.push_back(entry.path());
    std::sort(logs.begin(), logs.end());
    const size_t others = keep > 0 ? keep - 1 : 0;
    for (size_t i = 0; i + others < logs.size(); ++i) fs::remove(logs[i], error);

    const std::tm local = local_time(now);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    fs::path path = where / (std::string(stamp) + ".log");
    for (int n = 2; fs::exists(path, error); ++n) path = where / (std::string(stamp) + "_" + std::to_string(n) + ".log");
    return to_utf8(path);
}
