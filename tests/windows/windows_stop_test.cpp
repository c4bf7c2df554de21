// "Стоп" in pelorus-wifi-update.exe's main window under Wine, against the
// simulated device paced at 9600 baud: it shows right of "Прошить" only
// while an update runs; clicked, or Esc pressed, it stops the update at its
// next safe point; the box says what each copy holds, the second copy is
// untouched, the module was told "WRUN". Its own X server and prefix.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli_run.h"
#include "loader/update_stop.h"
#include "sim/device.h"
#include "window/update_stop_button.h"
#include "wine_com_port.h"
#include "wine_window.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

class WindowsStop : public testing::Test {
protected:
    static void SetUpTestSuite() { desktop_ = std::make_unique<WineDesktop>(PELORUS_WINDOW_WINE_PREFIX "-stop"); }
    static void TearDownTestSuite() { desktop_.reset(); }

    static std::unique_ptr<WineDesktop> desktop_;
};

std::unique_ptr<WineDesktop> WindowsStop::desktop_;

TEST_F(WindowsStop, ClickOrEscStopsTheUpdateMidFirstCopy) {
    for (const char* how : {"click", "esc"}) {
        SCOPED_TRACE(how);
        sim::Options paced;
        paced.line_rate = 9600;
        paced.fill_flash = 0x5A;
        sim::Device device(paced);
        device.start();
        WineComPort com(device.slavePath(), winePrefix());
        const Bytes image = imagePattern(12000);
        ImageFile file(image, "fw.bin");
        RunningWindow window;

        Seen seen = drive({"flash-stop", com.name(), windowsPath(file.path()), how});
        ASSERT_EQ(seen.status, 0) << seen.one("error");
        EXPECT_EQ(seen.one("stop_before"), "hidden");
        EXPECT_EQ(seen.one("stop_caption"), kStopButtonCaption);
        EXPECT_EQ(seen.one("stop_beside"), "yes");
        EXPECT_EQ(seen.one("stop_caption_pressed"), kStoppingCaption);
        EXPECT_EQ(seen.all("message"),
                  std::vector<std::string>{std::string(kStoppedFirstCopyPartly) + "\\n" + kStoppedRepeat});
        EXPECT_EQ(seen.one("stop_after"), "hidden");
        EXPECT_NE(seen.one("final_progress"), "0") << "the bar stays where the update stopped";
        EXPECT_TRUE(device.waitUntil([&] { return device.countDeviceCommand("WRUN") == 1; }, 2s));
        const Bytes flash = device.flash();
        EXPECT_NE(Bytes(flash.begin() + 0x001000, flash.begin() + 0x001000 + 12000), image);
        EXPECT_EQ(Bytes(flash.begin() + 0x101000, flash.begin() + 0x101000 + 12000), Bytes(12000, 0x5A))
            << "second copy touched";
    }
}

}  // namespace
