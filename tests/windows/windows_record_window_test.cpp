// The Windows window's record of updates under Wine, used as a person would:
// a record that a spreadsheet keeps open (others may read it, none may
// write) holds no update up. The success box comes first; where the row
// waits is said after the update, once; the row goes into the record as
// soon as it can be written again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "cli_run.h"
#include "sim/device.h"
#include "wine_com_port.h"
#include "wine_window.h"

namespace {

using namespace std::chrono_literals;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Where the window keeps the record in the prefix: the user's local
// application data (made here, so that another program can hold the file
// before the window first writes it).
std::string recordPath() {
    std::error_code error;
    for (const auto& user : std::filesystem::directory_iterator(winePrefix() + "/drive_c/users", error)) {
        if (user.path().filename() == "Public" || !std::filesystem::exists(user.path() / "AppData", error)) continue;
        const auto folder = user.path() / "AppData/Local/Pelorus Wi-Fi Firmware Update";
        std::filesystem::create_directories(folder, error);
        return (folder / "updates.csv").string();
    }
    return "";
}

size_t rowsOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class WindowsWindowRecord : public testing::Test {
protected:
    static void SetUpTestSuite() { desktop_ = std::make_unique<WineDesktop>(PELORUS_WINDOW_WINE_PREFIX); }
    static void TearDownTestSuite() { desktop_.reset(); }

    static std::unique_ptr<WineDesktop> desktop_;
};

std::unique_ptr<WineDesktop> WindowsWindowRecord::desktop_;

TEST_F(WindowsWindowRecord, ARecordHeldOpenIsToldAfterTheUpdateAndItsRowGoesInLater) {
    sim::Options options;
    options.line_rate = 115200;
    sim::Device device(options);
    device.start();
    WineComPort com(device.slavePath(), winePrefix());
    ImageFile file(imagePattern(8000), "fw.bin");
    const std::string record = recordPath();
    ASSERT_FALSE(record.empty());
    const std::string marker = record + ".held";
    std::filesystem::remove(marker);
    RunningWindow window;

    std::future<Seen> holding = std::async(std::launch::async, [&] {
        return drive({"hold", windowsPath(record), "20000", windowsPath(marker)});
    });
    const auto held_by = std::chrono::steady_clock::now() + 60s;
    while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < held_by) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(std::filesystem::exists(marker)) << "the holder did not start";
    const size_t rows_before = rowsOf(slurp(record), ";fw.bin;8000;");

    const Seen seen = drive({"flash", com.name(), windowsPath(file.path())});
    ASSERT_EQ(seen.status, 0);
    const std::vector<std::string> messages = seen.all("message");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Прошивка завершена успешно");
    EXPECT_NE(messages[1].find("сейчас не записывается: файл занят другой программой (открыт в таблице?).\\nСтроки ждут "
                               "в файле "),
              std::string::npos)
        << messages[1];
    EXPECT_NE(messages[1].find("updates.csv.pending"), std::string::npos) << messages[1];
    EXPECT_EQ(rowsOf(slurp(record + ".pending"), ";fw.bin;8000;"), 1u);
    EXPECT_EQ(holding.get().status, 0);

    const Seen again = drive({"flash", com.name(), windowsPath(file.path())});
    EXPECT_EQ(again.all("message"), std::vector<std::string>{"Прошивка завершена успешно"});
    EXPECT_EQ(rowsOf(slurp(record), ";fw.bin;8000;"), rows_before + 2);
    EXPECT_FALSE(std::filesystem::exists(record + ".pending"));
    std::filesystem::remove(marker);
}

}  // namespace
