// The window's log files: named by the time, the newest twenty commands kept.
#include "kept/command_logs.h"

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

// directory_iterator gives no fixed order, so the names are sorted and the tests can check them by
// position. In byte order '-' comes before '.', and '.' before '_': a second's plain log precedes
// its "_2" one.
std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

// 2026-12-16 14:00:00 local time: the names the tests expect are local.
std::time_t afternoonOfTheSixteenth() {
    std::tm day{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 are December 2026.
    day.tm_year = 126;
    day.tm_mon = 11;
    day.tm_mday = 16;
    day.tm_hour = 14;
    return std::mktime(&day);
}

TEST(CommandLogs, TheNewestTwentyStayAndOtherFilesAreLeftAlone) {
    // Nothing here creates "a/logs": new_command_log has to make both levels itself. The process
    // id keeps parallel runs apart.
    const fs::path folder = fs::temp_directory_path() / ("pelorus-logs-" + std::to_string(::getpid())) / "a" / "logs";
    fs::remove_all(folder.parent_path().parent_path());
    const std::time_t start = afternoonOfTheSixteenth();
    // 25 commands a second apart, two of them in the same second.
    for (int i = 0; i < 25; ++i) {
        // The last pass repeats second 23, which forces the "_2" name.
        const std::string path = new_command_log(folder.string(), start + (i == 24 ? 23 : i));
        ASSERT_FALSE(path.empty());
        std::ofstream(path) << i;
    }
    std::ofstream(folder / "notes.txt") << "kept";
    const std::vector<std::string> left = names(folder);
    // Twenty logs and notes.txt. An ASSERT, because the indexes below would run past a shorter
    // list.
    ASSERT_EQ(left.size(), 21u);
    // Seconds 0 to 4 are dropped: 5 to 23 make nineteen logs, and the second log of 23 is the
    // twentieth.
    EXPECT_EQ(left.front(), "2026-12-16_14-00-05.log");
    EXPECT_EQ(left[18], "2026-12-16_14-00-23.log");
    EXPECT_EQ(left[19], "2026-12-16_14-00-23_2.log");
    EXPECT_EQ(left[20], "notes.txt");
    fs::remove_all(folder.parent_path().parent_path());
}

// The several-devices window keeps each device's log beside its command's
// ("..._14-00-01-ttyACM0.log"): they count with the command as one, so two
// trays of eight leave the first tray's logs as long as its command stays.
TEST(CommandLogs, ACommandAndItsDevicesLogsCountAsOne) {
    const fs::path folder = fs::temp_directory_path() / ("pelorus-tray-logs-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    const std::time_t start = afternoonOfTheSixteenth();
    // Leaves 17 files: the command's log and two for each of eight devices.
    const auto tray = [&](std::time_t when) {
        const std::string command = new_command_log(folder.string(), when);
        std::ofstream(command) << "tray";
        // Cuts off the four characters of ".log", so a "_2" stays in the stem and the device logs
        // carry it too.
        const std::string stem = command.substr(0, command.size() - 4);
        for (int device = 0; device < 8; ++device) {
            std::ofstream(stem + "-ttyACM" + std::to_string(device) + ".log") << device;
            std::ofstream(stem + "-ttyACM" + std::to_string(device) + "-2.log") << "again";
        }
    };
    tray(start);
    tray(start);  // the same second: "..._2.log" and its devices "..._2-ttyACM0.log"
    // With the two trays this makes exactly twenty commands, so nothing may go yet.
    for (int i = 1; i <= 18; ++i) std::ofstream(new_command_log(folder.string(), start + i)) << i;
    std::vector<std::string> left = names(folder);
    EXPECT_EQ(left.size(), 20u + 2 * 16) << "twenty commands, both trays whole";
    EXPECT_EQ(std::count(left.begin(), left.end(), "2026-12-16_14-00-00-ttyACM7-2.log"), 1);
    EXPECT_EQ(std::count(left.begin(), left.end(), "2026-12-16_14-00-00_2-ttyACM0.log"), 1);

    // The twenty-first command pushes out the oldest: 52 files, plus this one, less the first
    // tray's 17, leave 36.
    std::ofstream(new_command_log(folder.string(), start + 19)) << 19;
    left = names(folder);
    EXPECT_EQ(left.size(), 20u + 16) << "the first tray went with its devices' logs";
    EXPECT_EQ(left.front(), "2026-12-16_14-00-00_2-ttyACM0-2.log");
    EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& name) {
                  // The trailing '-' matches the first tray's device logs but not the second's,
                  // which go on with "_2".
                  return name.starts_with("2026-12-16_14-00-00-") || name == "2026-12-16_14-00-00.log";
              }),
              0);
    fs::remove_all(folder);
}

TEST(CommandLogs, TheFolderFollowsTheStateHome) {
    const char* saved = std::getenv("XDG_STATE_HOME");
    // Copied before setenv, which may invalidate the pointer getenv returned; later `saved` is
    // only tested for null.
    const std::string before = saved ? saved : "";
    ::setenv("XDG_STATE_HOME", "/tmp/state", 1);
    EXPECT_EQ(command_log_folder(), "/tmp/state/pelorus-wifi-update/logs");
    ::unsetenv("XDG_STATE_HOME");
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : ".";
    EXPECT_EQ(command_log_folder(), home + "/.local/state/pelorus-wifi-update/logs");
    // If it was not set at the start, the unsetenv above has already restored that state.
    if (saved) ::setenv("XDG_STATE_HOME", before.c_str(), 1);
}

}  // namespace
