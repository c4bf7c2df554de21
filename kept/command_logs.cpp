#include "kept/command_logs.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "kept/local_time.h"
#include "link/utf8_path.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kStampLength = 19;  // "2026-12-16_14-05-09"

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The command a log file belongs to, as a key that sorts as the commands
// were run: its time and its number within that second ("..._2.log"). The
// logs of its devices ("...-ttyACM0.log", "..._2-pts-3-2.log") belong to
// it; a file named otherwise is one of its own.
std::pair<std::string, int> commandOf(const std::string& name) {
    const std::string pattern = "dddd-dd-dd_dd-dd-dd";
    if (name.size() < kStampLength) return {name, 0};
    for (size_t i = 0; i < kStampLength; ++i)
        if (pattern[i] == 'd' ? !isDigit(name[i]) : name[i] != pattern[i]) return {name, 0};
    size_t end = kStampLength;
    int number = 1;
    if (end < name.size() && name[end] == '_') {
        size_t digits = end + 1;
        while (digits < name.size() && isDigit(name[digits]) && digits - end < 6) ++digits;
        if (digits > end + 1) {
            number = std::stoi(name.substr(end + 1, digits - end - 1));
            end = digits;
        }
    }
    if (name.compare(end, std::string::npos, ".log") != 0 && (end >= name.size() || name[end] != '-')) return {name, 0};
    return {name.substr(0, kStampLength), number};
}

}  // namespace

std::string new_command_log(const std::string& folder, std::time_t now, size_t keep) {
    std::error_code error;
    const fs::path where = path_from_utf8(folder);
    fs::create_directories(where, error);
    if (!fs::is_directory(where, error)) return "";

    // A command and its devices' logs count as one; the oldest commands go first.
    std::map<std::pair<std::string, int>, std::vector<fs::path>> commands;
    for (const fs::directory_entry& entry : fs::directory_iterator(where, error))
        if (entry.is_regular_file(error) && entry.path().extension() == ".log")
            commands[commandOf(utf8_from_path(entry.path().filename()))].push_back(entry.path());
    const size_t others = keep > 0 ? keep - 1 : 0;
    size_t beyond = commands.size() > others ? commands.size() - others : 0;
    for (auto oldest = commands.begin(); beyond > 0; ++oldest, --beyond)
        for (const fs::path& log : oldest->second) fs::remove(log, error);

    const std::tm local = local_time(now);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    fs::path path = where / (std::string(stamp) + ".log");
    for (int n = 2; fs::exists(path, error); ++n) path = where / (std::string(stamp) + "_" + std::to_string(n) + ".log");
    return utf8_from_path(path);
}
