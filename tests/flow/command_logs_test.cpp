// The window's log files: named by the time, the newest twenty kept.
#include "flow/command_logs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

TEST(CommandLogs, TheNewestTwentyStayAndOtherFilesAreLeftAlone) {
    const fs::path folder = fs::temp_directory_path() / ("pelorus-logs-" + std::to_string(::getpid())) / "a" / "logs";
    fs::remove_all(folder.parent_path().parent_path());
    std::tm day{};
    day.tm_year = 126;
    day.tm_mon = 11;
    day.tm_mday = 16;
    day.tm_hour = 14;
    const std::time_t start = std::mktime(&day);
    // 25 commands a second apart, two of them in the same second.
    for (int i = 0; i < 25; ++i) {
        const std::string path = new_command_log(folder.string(), start + (i == 24 ? 23 : i));
        ASSERT_FALSE(path.empty());
        std::ofstream(path) << i;
    }
    std::ofstream(folder / "notes.txt") << "kept";
    const std::vector<std::string> left = names(folder);
    ASSERT_EQ(left.size(), 21u);
    EXPECT_EQ(left.front(), "2026-12-16_14-00-05.log");
    EXPECT_EQ(left[18], "2026-12-16_14-00-23.log");
    EXPECT_EQ(left[19], "2026-12-16_14-00-23_2.log");
    EXPECT_EQ(left[20], "notes.txt");
    fs::remove_all(folder.parent_path().parent_path());
}

TEST(CommandLogs, TheFolderFollowsTheStateHome) {
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string before = saved ? saved : "";
    ::setenv("XDG_STATE_HOME", "/tmp/state", 1);
    EXPECT_EQ(command_log_folder(), "/tmp/state/pelorus-wifi-update/logs");
    ::unsetenv("XDG_STATE_HOME");
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : ".";
    EXPECT_EQ(command_log_folder(), home + "/.local/state/pelorus-wifi-update/logs");
    if (saved) ::setenv("XDG_STATE_HOME", before.c_str(), 1);
}

}  // namespace
