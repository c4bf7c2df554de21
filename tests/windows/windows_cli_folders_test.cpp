// pelorus-wifi.exe under Wine, where it meets the Windows user's folders
// and names: the help gives Windows port names, and what an earlier version
// kept for the user is moved into the one data folder at start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

CliRun runWindows(const std::vector<std::string>& args) {
    CliSetup setup;
    setup.program = {PELORUS_WINE, PELORUS_WINDOWS_EXE};
    setup.env = {"WINEPREFIX=" PELORUS_WINE_PREFIX, "WINEDEBUG=-all"};
    return runCli(args, setup);
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The help names ports as Windows does.
TEST(WindowsCommandLine, HelpGivesWindowsPortNames) {
    for (const char* command : {"flash", "verify", "settings", "terminal"}) {
        const CliRun run = runWindows({command, "--help"});
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_NE(run.out.find("COM3"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("ttyACM"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("/dev/"), std::string::npos) << run.out;
    }
}

// What an earlier version kept for the user, in two folders of other names,
// is found in the one data folder after a start, and the old folders are
// gone; what the data folder holds already stays as it is.
TEST(WindowsCommandLine, EarlierDataMovesIntoTheOneFolder) {
    namespace fs = std::filesystem;
    fs::path local;
    for (const auto& user : fs::directory_iterator(fs::path(PELORUS_WINE_PREFIX) / "drive_c/users"))
        if (fs::is_directory(user.path() / "AppData/Local") && user.path().filename() != "Public")
            local = user.path() / "AppData/Local";
    ASSERT_FALSE(local.empty());
    const fs::path data = local / "Pelorus Wi-Fi Firmware Update";
    const fs::path old_data = local / "Pelorus Wi-Fi Update";
    const fs::path old_logs = local / "Pelorus/pelorus-wifi-update/logs";
    const auto put = [](const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    };
    put(old_data / "images/0123-wifi-1.4.bin", "image");
    put(old_data / "old-record-notes.txt", "notes");
    put(old_logs / "2026-01-02_03-04-05.log", "old log");
    put(data / "images/4567-wifi-1.5.bin", "newer image");

    const CliRun run = runWindows({"ports"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(slurp((data / "images/0123-wifi-1.4.bin").string()), "image");
    EXPECT_EQ(slurp((data / "images/4567-wifi-1.5.bin").string()), "newer image");
    EXPECT_EQ(slurp((data / "old-record-notes.txt").string()), "notes");
    EXPECT_EQ(slurp((data / "logs/2026-01-02_03-04-05.log").string()), "old log");
    EXPECT_FALSE(fs::exists(old_data));
    EXPECT_FALSE(fs::exists(local / "Pelorus"));
    fs::remove_all(data / "images");
    fs::remove(data / "old-record-notes.txt");
    fs::remove(data / "logs/2026-01-02_03-04-05.log");
}

}  // namespace
