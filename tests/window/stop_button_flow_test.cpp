// "Стоп" beside the flash button, end to end through the shared sequence
// against a simulated device paced at 9600 baud: pressed (or Esc) while the
// update writes, the update stops at its next safe point, the button shows
// only while the update runs and says it is stopping once pressed, the
// message says what the copies hold and is no failure, the bar stays where
// the update stopped.
#include "loader/update_stop.h"
#include "sim/device.h"
#include "sim/protocol.h"
#include "update/packaged_upload.h"
#include "window/command_gate.h"
#include "window/flash_button.h"
#include "window/update_stop_button.h"

#include "rom_image.h"
#include "stdout_capture.h"
#include "temp_file.h"
#include "test_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;

size_t flashBlocks(const sim::Device& device) {
    size_t n = 0;
    for (const sim::Request& r : device.requests()) n += r.command == sim::FLASH_DOWNLOAD_DATA;
    return n;
}

// The rule itself: when it shows, what a press does.
TEST(UpdateStopButton, ShowsWhileAnUpdateRunsAndIsPressedOnce) {
    std::vector<StopButtonLook> shown;
    UpdateStopButton button([&](const StopButtonLook& look) { shown.push_back(look); });
    EXPECT_FALSE(button.press()) << "nothing runs";
    {
        StopButtonWhileRunning running(&button);
        EXPECT_FALSE(loader_stop_requested());
        EXPECT_TRUE(button.press());
        EXPECT_TRUE(loader_stop_requested()) << "the request the update looks at";
        EXPECT_FALSE(button.press()) << "asked already";
    }
    EXPECT_FALSE(loader_stop_requested()) << "uninstalled with the update's end";
    const struct {
        bool visible, enabled;
        const char* caption;
    } expected[] = {{true, true, kStopButtonCaption}, {true, false, kStoppingCaption}, {false, false, kStopButtonCaption}};
    ASSERT_EQ(shown.size(), std::size(expected));
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].visible, expected[i].visible) << i;
        EXPECT_EQ(shown[i].enabled, expected[i].enabled) << i;
        EXPECT_EQ(shown[i].caption, expected[i].caption) << i;
    }
    // A new update starts with a fresh request.
    StopButtonWhileRunning again(&button);
    EXPECT_FALSE(loader_stop_requested());
    EXPECT_TRUE(button.look().enabled);
}

struct StopCase {
    const char* name;
    const char* file;
    std::function<bool(const sim::Device&)> under_way;
    const char* words;  // the message's start
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

const StopCase kCases[] = {
    {"Image", "fw.bin", [](const sim::Device& d) { return flashBlocks(d) >= 2; }, kStoppedFirstCopyPartly},
    {"Package", "fw.rom", [](const sim::Device& d) { return d.packages().size() >= 2; },
     "Прошивка остановлена между блоками пакета: загрузчик устройства получил "},
};

class StopButtonFlow : public testing::TestWithParam<StopCase> {};

TEST_P(StopButtonFlow, StopsAtTheNextSafePointWithAnOrdinaryMessage) {
    const StopCase& c = GetParam();
    sim::Options options;
    options.line_rate = 9600;
    options.fill_flash = 0x5A;
    sim::Device device(options);
    device.start();
    TestWindow window;
    window.port = device.slavePath();
    TestFlashButton button(window);
    std::vector<StopButtonLook> shown;
    UpdateStopButton stop([&](const StopButtonLook& look) { shown.push_back(look); });
    button.stop = &stop;
    CommandGate gate;
    const Bytes image = patternImage(9000, 4);
    const bool package = std::string(c.file).ends_with(".rom");
    TempFile file(package ? romImage(Bytes(20, 0x33), image) : image, c.file);
    button.answer = file.path();
    // The window's thread while the worker writes: the press as the button's click or Esc makes it.
    bool pressed = false;
    window.during_job = [&] {
        if (!stop.running()) return;  // the package's file read, before it is sent
        if (!device.waitUntil([&] { return c.under_way(device); }, std::chrono::seconds(60))) return;
        pressed = stop.press();
    };
    {
        StdoutCapture quiet;
        run_flash_button(window, button, gate);
    }
    ASSERT_TRUE(pressed);
    ASSERT_EQ(window.messages().size(), 1u);
    EXPECT_EQ(window.messages()[0].rfind(c.words, 0), 0u) << window.messages()[0];
    EXPECT_TRUE(window.failures().empty()) << "a stop is no failure";
    EXPECT_TRUE(device.waitUntil([&] { return device.countDeviceCommand("WRUN") == 1; }, std::chrono::seconds(2)));
    EXPECT_EQ(device.mode(), sim::Mode::Firmware);
    EXPECT_FALSE(gate.busy());
    ASSERT_GE(shown.size(), 3u);
    EXPECT_TRUE(shown.front().visible && shown.front().enabled);
    EXPECT_EQ(shown[shown.size() - 2].caption, kStoppingCaption);
    EXPECT_FALSE(shown.back().visible);
    if (!package) {
        const Bytes flash = device.flash();
        EXPECT_TRUE(std::all_of(flash.begin() + 0x101000, flash.begin() + 0x101000 + image.size(),
                                [](uint8_t b) { return b == 0x5A; }))
            << "second copy touched";
        EXPECT_GT(button.bar, 0) << "the bar stays where the update stopped";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, StopButtonFlow, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
