// Each window command's log as a file a technician can send, and the menu
// entry that opens their folder: the shared rules, end to end against the
// simulated device through the tests' own front end.
#include "window/command_logs_menu.h"

#include "kept/command_logs.h"
#include "window/command_gate.h"
#include "window/flash_button.h"
#include "link/diag.h"
#include "loader/raw_update.h"
#include "sim/device.h"

#include "log_file_parts.h"
#include "stdout_capture.h"
#include "temp_file.h"
#include "test_window.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The logs go to a state folder of the test's own.
class CommandLogsMenu : public testing::Test {
protected:
    void SetUp() override {
        const char* saved = std::getenv("XDG_STATE_HOME");
        if (saved) saved_ = saved;
        had_ = saved != nullptr;
        state_ = fs::temp_directory_path() / ("pelorus-state-" + std::to_string(::getpid()));
        fs::remove_all(state_);
        ::setenv("XDG_STATE_HOME", state_.c_str(), 1);
    }
    void TearDown() override {
        if (had_)
            ::setenv("XDG_STATE_HOME", saved_.c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        fs::remove_all(state_);
    }

    std::vector<fs::path> logs() const {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(command_log_folder(), error)) found.push_back(entry.path());
        return found;
    }

    fs::path state_;
    std::string saved_;
    bool had_ = false;
};

// A click of the flash button leaves one file: the bytes the window's
// standard output got, with the header before and the outcome after.
TEST_F(CommandLogsMenu, AnUpdateLeavesItsLogWithHeaderAndOutcome) {
    sim::Device device;
    device.start();
    TestWindow window;
    window.port = device.slavePath();
    TestFlashButton button{window};
    CommandGate gate;
    CommandLogKeeper keeper(gate);
    TempFile image(patternImage(3000, 4), "прошивка.bin");
    button.answer = image.path();
    std::string written_during;
    window.during_job = [&] {
        if (written_during.empty()) written_during = keeper.current_path();
    };

    StdoutCapture output;
    run_flash_button(window, button, gate);
    diag_log(DIAG_NOTICE, "after the command");
    diag_flush();
    const std::string shown = output.text();

    ASSERT_EQ(window.messages(), std::vector<std::string>{kRawUpdateSucceeded});
    const std::vector<fs::path> files = logs();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(written_during, files[0].string());
    EXPECT_EQ(keeper.current_path(), "");
    const LogFileParts parts = split_log_file(slurp(files[0]));
    EXPECT_EQ(parts.body + "after the command\r\n", shown);
    EXPECT_NE(parts.header.find("# Порт: " + device.slavePath() + "\r\n"), std::string::npos) << parts.header;
    EXPECT_NE(parts.header.find("# Образ: прошивка.bin, 3000 байт, MD5 "), std::string::npos) << parts.header;
    EXPECT_TRUE(parts.outcome.starts_with(std::string("# Итог: ") + kRawUpdateSucceeded + "\r\n# Длительность: "))
        << parts.outcome;
}

// Where no file manager answers, the folder's path is told in a box; it
// exists either way, so that the technician finds it.
TEST_F(CommandLogsMenu, TheFolderIsOpenedOrItsPathShown) {
    for (const bool opened : {true, false}) {
        fs::remove_all(state_);
        TestWindow window;
        std::string asked;
        open_log_folder(window, [&](const std::string& folder) {
            asked = folder;
            return opened;
        });
        EXPECT_EQ(asked, command_log_folder());
        EXPECT_TRUE(fs::is_directory(command_log_folder()));
        const std::vector<std::string> expected =
            opened ? std::vector<std::string>{} : std::vector<std::string>{std::string(kLogFolderNotOpened) + "\n" + command_log_folder()};
        EXPECT_EQ(window.messages(), expected) << opened;
    }
}

}  // namespace
