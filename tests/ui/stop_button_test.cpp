// "Стоп" in the Qt main window, offscreen, against a simulated device paced
// at 9600 baud: it shows right of "Прошить" only while an update runs; its
// click (a raw image, written on the worker) or Esc (a package, sent through
// COM on this thread) stops the update at its next safe point; the window
// keeps ticking, the message says what the copies hold and carries no
// error icon.
#include "kept/update_record.h"
#include "loader/session.h"
#include "loader/update_stop.h"
#include "ui/CommandRunner.h"
#include "ui/MainForm.h"
#include "ui/platform/TComboBox.h"
#include "ui_test_support.h"
#include "window/update_stop_button.h"

#include "rom_image.h"
#include "sim/device.h"
#include "sim/protocol.h"
#include "stdout_capture.h"
#include "temp_file.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using Bytes = std::vector<uint8_t>;

// Each StopCase runs one update against a simulated device and stops it midway. The test starts
// the device, opens the windows and clicks Button1; a timer polling from inside that click waits
// until the case's predicate sees enough traffic, then presses the stop control and records how
// the button looked. The checks after the click cover the message, the window's idle state and the
// device. For raw images, progress is the count of data download requests the device has logged.
size_t flashBlocks(const sim::Device& device) {
    size_t n = 0;
    for (const sim::Request& r : device.requests()) n += r.command == sim::FLASH_DOWNLOAD_DATA;
    return n;
}

struct StopCase {
    const char* name;
    const char* file;
    bool by_escape;
    // Called on every poll tick while the device is running; it holds back the stop until part of
    // the file has gone over: two data blocks for the image, two packages for the .rom.
    std::function<bool(const sim::Device&)> under_way;
    // Only the start of the expected message, matched with startsWith, so the text after it is
    // free to vary.
    const char* words;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// object's raw bytes.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

const StopCase kCases[] = {
    {"ImageByButton", "fw.bin", false, [](const sim::Device& d) { return flashBlocks(d) >= 2; },
     kStoppedFirstCopyPartly},
    {"PackageByEscape", "fw.rom", true, [](const sim::Device& d) { return d.packages().size() >= 2; },
     "Прошивка остановлена между блоками пакета: загрузчик устройства получил "},
};

class StopButton : public WindowsTest, public ::testing::WithParamInterface<StopCase> {
protected:
    // The device is stopped last, so the far end of the line still exists while the session and
    // the windows shut down. It is null if the test ended before creating it.
    void TearDown() override {
        {
            StdoutCapture quiet;
            espcomm_close();
        }
        chooser.reset();
        WindowsTest::TearDown();
        if (device) device->stop();
    }
    std::unique_ptr<sim::Device> device;
    std::unique_ptr<ScopedFileChooser> chooser;
};

TEST_P(StopButton, StopsTheUpdateAtItsNextSafePoint) {
    const StopCase& c = GetParam();
    sim::Options options;
    // At ten bits per byte, 9000 bytes need about 9.4 s at this rate, which leaves the 20 ms poll
    // ample time to act mid-transfer.
    options.line_rate = 9600;
    // A known fill lets the check of the second copy recognise flash that was never written.
    options.fill_flash = 0x5A;
    device = std::make_unique<sim::Device>(options);
    device->start();
    StartUp();
    ShowMainWindow();
    Form2->ComPorts->setEditText(QString::fromStdString(device->slavePath()) + " (sim)");
    const Bytes image = patternImage(9000, 2);
    const bool package = std::string(c.file).ends_with(".rom");
    TempFile file(package ? romImage(Bytes(20, 0x44), image) : image, c.file);
    chooser = std::make_unique<ScopedFileChooser>(
        [&](const QString&) { return std::optional<QString>(QString::fromStdString(file.path())); });
    EXPECT_FALSE(Form2->StopButton->isVisible());

    // Looked at from the window's own timer while the update runs.
    bool shown_beside = false, stopping_shown = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!c.under_way(*device) || !Form2->StopButton->isVisible()) return;
        // Stopping first makes the request one-shot: a later tick would press again and overwrite
        // shown_beside with the state of the disabled button.
        poll.stop();
        shown_beside = Form2->StopButton->isEnabled() &&
                       Form2->StopButton->text() == QString::fromUtf8(kStopButtonCaption) &&
                       Form2->StopButton->x() > Form2->Button1->x() + Form2->Button1->width() &&
                       Form2->StopButton->y() == Form2->Button1->y();
        if (c.by_escape)
            QTest::keyClick(Form2, Qt::Key_Escape);
        else
            QTest::mouseClick(Form2->StopButton, Qt::LeftButton);
        // Read straight after the key or click, so the handler itself has to disable the button
        // and change its caption.
        stopping_shown = !Form2->StopButton->isEnabled() &&
                         Form2->StopButton->text() == QString::fromUtf8(kStoppingCaption);
    });
    poll.start();
    TickWatch watch;
    {
        StdoutCapture quiet;
        // The checks below rely on this click returning only once the update has ended; the poll
        // fires from events processed inside it.
        QTest::mouseClick(Form2->Button1, Qt::LeftButton);
    }
    poll.stop();

    EXPECT_TRUE(shown_beside);
    EXPECT_TRUE(stopping_shown);
    ASSERT_EQ(recorder.messages.size(), 1) << recorder.messages.join("|").toStdString();
    EXPECT_TRUE(recorder.messages[0].startsWith(QString::fromUtf8(c.words))) << recorder.messages[0].toStdString();
    EXPECT_TRUE(recorder.errors.isEmpty()) << "a stop is no failure: " << recorder.errors.join("|").toStdString();
    EXPECT_FALSE(Form2->StopButton->isVisible());
    EXPECT_FALSE(Form2->Commands->Busy());
    EXPECT_TRUE(Form2->Button1->isEnabled());
    // The device runs on its own, so the restart command may be counted slightly after the click
    // returns.
    EXPECT_TRUE(device->waitUntil([&] { return device->countDeviceCommand("WRUN") == 1; }, std::chrono::seconds(2)));
    EXPECT_EQ(device->mode(), sim::Mode::Firmware);
    if (!package) {
        const Bytes flash = device->flash();
        // Covers the image's length from 0x101000: 9000 is 0x2328, so the range ends before
        // 0x103328.
        EXPECT_TRUE(std::all_of(flash.begin() + 0x101000, flash.begin() + 0x101000 + image.size(),
                                [](uint8_t b) { return b == 0x5A; }))
            << "second copy touched";
        EXPECT_GT(Form2->PB_Upload->value(), 0) << "the bar stays where the update stopped";
    }
    EXPECT_LT(watch.longest(), 1000);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StopButton, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
