// The rooms' includes run one way: a room includes only itself and the rooms
// below it, and nothing portable includes a system's parts, a system's
// headers, or asks which system it is built for. A new include
// that runs the other way would tie two rooms in a circle; this names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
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

// Calls `visit` with every line of every source below `folder`: the file
// (relative to the source tree), the line's number and its text.
void forEachSourceLine(const fs::path& folder,
                       const std::function<void(const std::string&, int, const std::string&)>& visit) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h" && extension != ".c")) continue;
        const std::string file = fs::relative(entry.path(), PELORUS_SOURCE_DIR).generic_string();
        std::ifstream in(entry.path());
        std::string text;
        for (int number = 1; std::getline(in, text); ++number) visit(file, number, text);
    }
}

std::vector<Include> roomIncludes(const fs::path& folder) {
    static const std::regex include_line(R"re(^\s*#\s*include\s+"(([a-z_0-9]+)/[^"]*)")re");
    std::vector<Include> found;
    forEachSourceLine(folder, [&](const std::string& file, int number, const std::string& text) {
        std::smatch match;
        if (std::regex_search(text, match, include_line)) found.push_back({file, number, match[2], match[1]});
    });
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

// The rooms that build for every system, the command line among them: what
// differs by system they ask of system/. A system's header or a test of
// which system it is would tie one of them to the systems named there.
TEST(Rooms, PortableRoomsNameNoSystem) {
    const std::vector<std::string> portable = {"link",     "loader", "texts",   "ports",  "kept", "settings",
                                               "terminal", "update", "devices", "window", "cli"};
    static const std::regex system_header(
        R"(^\s*#\s*include\s*<((sys|asm|linux|netinet|arpa|mach)/[^>]*|(windows|winsock2|ws2tcpip|setupapi|dbt|)"
        R"(shlobj|shellapi|wincrypt|io|direct|process|unistd|fcntl|termios|pwd|grp|poll|dirent|dlfcn|pthread|)"
        R"(spawn|libudev|pty|utmp)\.h)>)",
        std::regex::icase);
    static const std::regex system_test(
        R"(^\s*#\s*(el)?if.*\b(_WIN32|_WIN64|__MINGW32__|__MINGW64__|_MSC_VER|__CYGWIN__|__linux__|__unix__|)"
        R"(__APPLE__)\b)");
    std::vector<std::string> wrong;
    for (const std::string& room : portable) {
        forEachSourceLine(fs::path(PELORUS_SOURCE_DIR) / room,
                          [&](const std::string& file, int number, const std::string& text) {
                              if (std::regex_search(text, system_header) || std::regex_search(text, system_test))
                                  wrong.push_back(file + ":" + std::to_string(number) + ": " + text);
                          });
    }
    EXPECT_TRUE(wrong.empty()) << testing::PrintToString(wrong);
}

}  // namespace
