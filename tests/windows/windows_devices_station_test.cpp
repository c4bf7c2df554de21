// The several-devices window of pelorus-wifi-update.exe under Wine, as a
// service bench leaves it running: closed with its watch box checked, it
// gives the flash button back; a port typed into its port box is a row, and
// that row's "Стоп" stops its update at its next safe point, through the device process's
// standard input (its process has no console), with the reason, the summary
// and "Повторить" shown. Its own X server and prefix (one per suite).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli_run.h"
#include "loader/update_stop.h"
#include "window/devices_window_texts.h"
#include "sim/device.h"
#include "wine_com_port.h"
#include "wine_window.h"

namespace {

using Bytes = std::vector<uint8_t>;

class WindowsDevicesStation : public testing::Test {
protected:
    static void SetUpTestSuite() { desktop_ = std::make_unique<WineDesktop>(PELORUS_WINDOW_WINE_PREFIX "-station"); }
    static void TearDownTestSuite() { desktop_.reset(); }

    static std::unique_ptr<WineDesktop> desktop_;
};

std::unique_ptr<WineDesktop> WindowsDevicesStation::desktop_;

TEST_F(WindowsDevicesStation, ClosingWithTheBoxCheckedGivesTheFlashButtonBack) {
    RunningWindow window;
    ImageFile file(imagePattern(3000), "fw.bin");
    Seen seen = drive({"devices-watch-close", windowsPath(file.path())});
    ASSERT_EQ(seen.status, 0) << seen.one("error");
    ASSERT_EQ(seen.one("watch_enabled"), "yes") << seen.one("watch_note");
    EXPECT_EQ(seen.one("main_button_watching"), "no");
    EXPECT_EQ(seen.one("message"), kWatchEndedByClosing);
    EXPECT_EQ(seen.one("hidden"), "yes");
    EXPECT_EQ(seen.one("main_button_after"), "yes") << "the main window was left without its commands";
}

TEST_F(WindowsDevicesStation, TypedPortStoppedByItsRow) {
    sim::Options paced;
    paced.line_rate = 9600;
    sim::Device device(paced);
    device.start();
    WineComPort com(device.slavePath(), winePrefix());
    const Bytes image = imagePattern(6000);
    ImageFile file(image, "fw.bin");
    RunningWindow window(RunningWindow::Layout::WithCommandLine);

    Seen seen = drive({"devices-stop", com.name(), windowsPath(file.path())});
    ASSERT_EQ(seen.status, 0) << seen.one("error");
    EXPECT_EQ(seen.all("listed"), std::vector<std::string>{com.name() + " | — | ожидание"});
    EXPECT_EQ(seen.one("stop_cell"), kStopCaption);
    EXPECT_EQ(seen.all("message"), std::vector<std::string>{});
    const std::string row = seen.one("row");
    EXPECT_TRUE(row.starts_with(com.name() + " | — | остановлено | ")) << row;
    EXPECT_TRUE(row.ends_with(std::string(kStoppedFirstCopyPartly) + " " + kStoppedRepeat)) << row;
    EXPECT_EQ(seen.one("stop_cell_after"), "");
    EXPECT_EQ(seen.one("reason"), com.name() + ": " + row.substr(row.rfind(" | ") + 3));
    EXPECT_EQ(seen.one("summary"), devices_summary_text(0, 1));
    EXPECT_EQ(seen.one("retry_enabled"), "yes");
    const Bytes flash = device.flash();
    EXPECT_NE(Bytes(flash.begin() + 0x001000, flash.begin() + 0x001000 + 6000), image) << "not stopped half-way";
    EXPECT_EQ(Bytes(flash.begin() + 0x101000, flash.begin() + 0x101000 + 6000), Bytes(6000, 0xFF)) << "second copy touched";
}

}  // namespace
