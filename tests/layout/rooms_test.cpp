// The rooms' includes run one way: a room includes only itself and the rooms
// below it, and nothing portable includes a system's parts. A new include
// that runs the other way would tie two rooms in a circle; this names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each room's floor; rooms on one floor do not include each other.
const std::map<std::string, int> kFloors = {
    {"module", 0}, {"link", 1},     {"loader", 2},  {"texts", 3},   {"ports", 4}, {"kept", 5},
    {"settings", 6}, {"terminal", 6}, {"update", 7}, {"devices", 8}, {"window", 9}, {"cli", 10},
    {"ui", 10},    {"win", 10},     {"app", 11},
};

struct Include {
    std::string file;
    int line;
    std::string room;  // the first folder of the included path
    std::string path;  // the included path whole
};

std::vector<Include> roomIncludes(const fs::path& folder) {
    static const std::regex include_line(R"re(^\s*#\s*include\s+"(([a-z_0-9]+)/[^"]*)")re");
    std::vector<Include> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h" && extension != ".c")) continue;
        std::ifstream in(entry.path());
        std::string text;
        for (int number = 1; std::getline(in, text); ++number) {
            std::smatch match;
            if (std::regex_search(text, match, include_line))
                found.push_back({fs::relative(entry.path(), PELORUS_SOURCE_DIR).generic_string(), number, match[2], match[1]});
        }
    }
    return found;
}

TEST(Rooms, IncludesRunDownwardOnly) {
    std::vector<std::string> wrong;
    for (const auto& [room, floor] : kFloors) {
        for (const Include& include : roomIncludes(fs::path(PELORUS_SOURCE_DIR) / room)) {
            if (include.room == room) continue;
            const auto target = kFloors.find(include.room);
            const bool system = include.room == "system";
            if (system || (target != kFloors.end() && target->second >= floor))
                wrong.push_back(include.file + ":" + std::to_string(include.line) + " includes " + include.path);
        }
    }
    EXPECT_TRUE(wrong.empty()) << testing::PrintToString(wrong);
}

// A system's parts implement what the rooms declare; they include the rooms
// and their own folder, never another system's parts (Linux's may use the
// POSIX ones it builds on).
TEST(Rooms, EachSystemKeepsToItself) {
    std::vector<std::string> wrong;
    for (const auto& system : fs::directory_iterator(fs::path(PELORUS_SOURCE_DIR) / "system")) {
        if (!system.is_directory()) continue;
        const std::string name = system.path().filename().string();
        for (const Include& include : roomIncludes(system.path())) {
            const bool own = include.path.rfind("system/" + name + "/", 0) == 0 ||
                             (name == "linux" && include.path.rfind("system/posix/", 0) == 0);
            if ((include.room == "system" && !own) || (include.room != "system" && kFloors.count(include.room) == 0))
                wrong.push_back(include.file + ":" + std::to_string(include.line) + " includes " + include.path);
        }
    }
    EXPECT_TRUE(wrong.empty()) << testing::PrintToString(wrong);
}

}  // namespace
