// The Windows window's flash-button entries that ask the module, under Wine
// as a person uses them: "Что записано в модуле…" names the image beside
// the one last chosen for an update; "Вернуть прежнюю прошивку" writes back
// the release before the one the module holds, for the serial number in the
// port box.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli_run.h"
#include "program_builds.h"
#include "sim/device.h"
#include "wine_com_port.h"
#include "wine_window.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

bool holdsBothCopies(const sim::Device& device, const Bytes& image) {
    const Bytes flash = device.flash();
    return std::equal(image.begin(), image.end(), flash.begin() + 0x001000) &&
           std::equal(image.begin(), image.end(), flash.begin() + 0x101000);
}

sim::Options fastLine() {
    sim::Options options;
    options.line_rate = 115200;
    return options;
}

class WindowsModuleCommands : public testing::Test {
protected:
    static void SetUpTestSuite() { desktop_ = std::make_unique<WineDesktop>(PELORUS_WINDOW_WINE_PREFIX); }
    static void TearDownTestSuite() { desktop_.reset(); }

    static std::unique_ptr<WineDesktop> desktop_;
};

std::unique_ptr<WineDesktop> WindowsModuleCommands::desktop_;

TEST_F(WindowsModuleCommands, WhatTheModuleHoldsNamesTheImageBesideTheLastChosen) {
    sim::Device device(fastLine());
    device.start();
    WineComPort com(device.slavePath(), winePrefix());
    const Bytes chosen = imagePattern(6000), beside = imagePattern(11000);
    ImageFile file(chosen, "Выпуски/wifi-2.0.bin");
    {
        std::ofstream out(std::filesystem::path(file.path()).parent_path() / "wifi-1.9.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(beside.data()), static_cast<std::streamsize>(beside.size()));
    }
    RunningWindow window;
    ASSERT_EQ(drive({"flash", com.name(), windowsPath(file.path())}).all("message"),
              std::vector<std::string>{"Прошивка завершена успешно"});
    ASSERT_TRUE(device.writeFlash(0x101000, beside));

    const Seen seen = drive({"menu", com.name(), "identify"});
    ASSERT_EQ(seen.status, 0);
    EXPECT_EQ(seen.all("message"), std::vector<std::string>{"Копия 1 (0x001000): wifi-2.0.bin, целиком\\n"
                                                            "Копия 2 (0x101000): wifi-1.9.bin, целиком\\n"
                                                            "Копии различаются"});
    EXPECT_EQ(seen.one("final_progress"), "0");
    EXPECT_TRUE(device.waitUntil([&] { return device.countDeviceCommand("WRUN") == 3; }, 2s));
}

TEST_F(WindowsModuleCommands, BackToTheLastReleaseWritesTheOneBefore) {
    sim::Device device(fastLine());
    device.start();
    WineComPort com(device.slavePath(), winePrefix());
    // A serial number no other test of the prefix's record uses.
    const std::string port = com.name() + " (SN: 3901)";
    const Bytes first = program_build(120, 0, false), second = program_build(120, 600, true);
    ImageFile first_file(first, "a/wifi-3.0.bin"), second_file(second, "b/wifi-3.1.bin");
    RunningWindow window;
    ASSERT_EQ(drive({"flash", port, windowsPath(first_file.path())}).all("message"),
              std::vector<std::string>{"Прошивка завершена успешно"});
    ASSERT_EQ(drive({"flash", port, windowsPath(second_file.path())}).all("message"),
              std::vector<std::string>{"Прошивка завершена успешно"});
    ASSERT_TRUE(holdsBothCopies(device, second));

    const Seen seen = drive({"menu", port, "previous"});
    ASSERT_EQ(seen.status, 0);
    const std::vector<std::string> messages = seen.all("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("Прошивка завершена успешно\\nРазность от wifi-3.1.bin: ")) << messages[0];
    EXPECT_TRUE(holdsBothCopies(device, first));

    // The same device without its serial number in the port box: refused in words.
    const Seen unnamed = drive({"menu", com.name(), "previous"});
    EXPECT_EQ(unnamed.all("message"),
              std::vector<std::string>{"Прежнюю прошивку не вернуть: устройство не сообщает серийного номера, а "
                                       "учёт прошивок находит прежнюю по нему"});
    EXPECT_TRUE(holdsBothCopies(device, first));
}

}  // namespace
