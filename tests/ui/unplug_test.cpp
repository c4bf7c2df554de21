// The device pulled out (the simulator hangs its line up after a number of
// bytes from the tool) during each of the window's commands: a .bin update,
// a .rom update, F5 and the terminal of F1, also while F5 reads another
// device. The window notices at once,
// closes the port, says so in its message, reports no success, stays usable;
// the same port then serves the device plugged back in, without a restart.
#include "update/packaged_upload.h"
#include "loader/raw_update.h"
#include "ui/CommandRunner.h"
#include "ui/MainForm.h"
#include "window/terminal_command.h"
#include "ui/Unit1.h"
#include "ui/Unit3.h"
#include "ui/platform/OpenDialog.h"
#include "ui/platform/TComboBox.h"
#include "ui/platform/TVaComm.h"
#include "ui/platform/TVaTerminal.h"
#include "ui_test_support.h"

#include "link/serialport.h"
#include "rom_image.h"
#include "sim/device.h"
#include "stdout_capture.h"
#include "temp_file.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

namespace {

using Bytes = std::vector<uint8_t>;

// A hang-up is noticed in well under a second; a command that waits out its
// time-outs, or spins on the dead port, runs past this.
constexpr qint64 kNoticedWithinMs = 4000;

QString LostLine(const std::string& port) {
    return QStringLiteral("Устройство на порту %1 отключилось. Подключите устройство и повторите.")
        .arg(QString::fromStdString(port));
}

class UnplugWindow : public WindowsTest {
protected:
    void SetUp() override { link = ::testing::TempDir() + "pelorus-unplug-ui-" + std::to_string(::getpid()); }

    void TearDown() override {
        chooser.reset();
        WindowsTest::TearDown();
        device.reset();
        ::unlink(link.c_str());
    }

    // The device on the link; hung up after `bytes` from the tool (-1: never).
    void PlugIn(int bytes) {
        device.reset();
        sim::Options options;
        options.link_path = link;
        options.settings_json = R"({"ssid":"home","channel":6})";
        options.faults.hang_up_after_bytes = bytes;
        device = std::make_unique<sim::Device>(options);
        device->start();
    }

    void Start() {
        StartUp();
        ShowMainWindow();
        Form2->ComPorts->setEditText(QString::fromStdString(link) + " (sim)");
    }

    // The flash button with `contents` chosen; returns when the command ended.
    qint64 Flash(const Bytes& contents, const std::string& name) {
        file = std::make_unique<TempFile>(contents, name);
        // The chooser before goes first: it puts back what it replaced.
        chooser.reset();
        chooser = std::make_unique<ScopedFileChooser>(
            [this](const QString&) { return std::optional<QString>(QString::fromStdString(file->path())); });
        QElapsedTimer clock;
        clock.start();
        StdoutCapture quiet;
        QTest::mouseClick(Form2->Button1, Qt::LeftButton);
        EXPECT_TRUE(WaitUntil([] { return !Form2->Commands->Busy(); }, 30000));
        return clock.elapsed();
    }

    qint64 PressF5() {
        QElapsedTimer clock;
        clock.start();
        StdoutCapture quiet;
        Form2->Button1->setFocus();
        QTest::keyClick(Form2->Button1, Qt::Key_F5);
        EXPECT_TRUE(WaitUntil([] { return !Form2->Commands->Busy(); }, 30000));
        return clock.elapsed();
    }

    // The port is free: nobody holds a lock on it.
    void ExpectPortReleased() {
        EXPECT_FALSE(Form2->Commands->Busy());
        EXPECT_EQ(serialport_is_connected(), 0);
        EXPECT_FALSE(Form2->COM->Active());
        EXPECT_TRUE(Form2->Button1->isEnabled()) << "the window is left unusable";
    }

    std::string link;
    std::unique_ptr<sim::Device> device;
    std::unique_ptr<TempFile> file;
    std::unique_ptr<ScopedFileChooser> chooser;
};

TEST_F(UnplugWindow, RawUpdateFailsAtOnceAndTheDeviceBackInIsUpdated) {
    const Bytes image = patternImage(6000, 5);
    PlugIn(4000);  // in the first copy
    Start();
    const qint64 took = Flash(image, "fw.bin");
    ASSERT_TRUE(device->hungUp());
    EXPECT_EQ(recorder.messages, QStringList{QStringLiteral("Ошибка при прошивке 0\n") + LostLine(link)});
    EXPECT_LT(took, kNoticedWithinMs);
    EXPECT_TRUE(recorder.errors.isEmpty()) << recorder.errors.join('|').toStdString();
    ExpectPortReleased();

    PlugIn(-1);
    recorder.messages.clear();
    Flash(image, "fw.bin");
    EXPECT_EQ(recorder.messages, QStringList{QString::fromUtf8(kRawUpdateSucceeded)});
    const Bytes flash = device->flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + kRawImageFirstOffset));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + kRawImageSecondOffset));
}

TEST_F(UnplugWindow, PackagedUpdateFailsAtOnceAndTheDeviceBackInTakesIt) {
    const Bytes payload = patternImage(6 * 262, 9);  // whole blocks only: no closing wait
    const Bytes rom = romImage(patternImage(100, 3), payload);
    PlugIn(900);  // in the fourth block
    Start();
    const qint64 took = Flash(rom, "fw.rom");
    ASSERT_TRUE(device->hungUp());
    EXPECT_EQ(recorder.messages,
              QStringList{QStringLiteral("Ошибка прошивки...\r\nERROR=13\n") + LostLine(link)});
    // Without noticing, the exchange would wait out its 2000 ms.
    EXPECT_LT(took, 2000 + 3 * 100) << "the last exchange waited out its time-out";
    EXPECT_TRUE(recorder.errors.isEmpty()) << recorder.errors.join('|').toStdString();
    ExpectPortReleased();

    PlugIn(-1);
    recorder.messages.clear();
    Flash(rom, "fw.rom");
    EXPECT_EQ(recorder.messages, QStringList{QString::fromStdString(PackagedOutcomeText(kPackagedSent))});
    EXPECT_EQ(device->packages().size(), 6u);
}

TEST_F(UnplugWindow, SettingsReadoutFailsAtOnceAndTheDeviceBackInIsRead) {
    PlugIn(150);  // while the reading program goes into RAM
    Start();
    const qint64 took = PressF5();
    ASSERT_TRUE(device->hungUp());
    EXPECT_EQ(recorder.messages,
              QStringList{QStringLiteral("Связь с устройством прервалась: настройки не прочитаны\n") + LostLine(link)});
    EXPECT_LT(took, kNoticedWithinMs);
    EXPECT_FALSE(Form3->isVisible());
    ExpectPortReleased();

    PlugIn(-1);
    recorder.messages.clear();
    PressF5();
    EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.join('|').toStdString();
    EXPECT_TRUE(Form3->isVisible());
}

TEST_F(UnplugWindow, TerminalClosesThePortSaysSoAndF1ReachesTheDeviceBackIn) {
    TemporaryWorkingDirectory cwd;
    PlugIn(-1);
    Start();
    QTest::keyClick(Form2->Button1, Qt::Key_F1);
    ASSERT_TRUE(TerminalForm->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return device->received().size() >= 4; }, 3000));  // "WRUN"

    QElapsedTimer clock;
    clock.start();
    device->hangUp();
    ASSERT_TRUE(WaitUntil([&] { return !recorder.messages.isEmpty(); }, kNoticedWithinMs));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(recorder.messages,
              QStringList{QString::fromUtf8(kTerminalDeviceLostMessage).arg(QString::fromStdString(link))});
    EXPECT_FALSE(Form2->COM->Active());
    EXPECT_TRUE(TerminalForm->isVisible()) << "what the terminal showed stays readable";
    EXPECT_FALSE(TerminalForm->Greeting.running());

    // The dead port no longer keeps the event loop busy: a 10 ms timer ticks
    // on time and no message comes twice.
    TickWatch watch;
    QTest::qWait(300);
    EXPECT_LT(watch.longest(), 100);
    EXPECT_EQ(recorder.messages.size(), 1);

    PlugIn(-1);
    QTest::keyClick(Form2->Button1, Qt::Key_F1);
    ASSERT_TRUE(WaitUntil([&] { return device->received().size() >= 9; }, 3000)) << "F1 did not reach the device";
    EXPECT_TRUE(Form2->COM->Active());
    EXPECT_EQ(recorder.messages.size(), 1);
}

// The terminal's device pulled out while F5 reads a second device: the dead
// port is let go at once, the readout goes on undisturbed, and the user is
// told once, when it has ended.
TEST_F(UnplugWindow, TerminalUnpluggedDuringAReadoutElsewhereIsToldOnceAfterIt) {
    TemporaryWorkingDirectory cwd;
    PlugIn(-1);
    const std::string other_link = link + "-other";
    sim::Options options;
    options.link_path = other_link;
    options.settings_json = R"({"ssid":"home"})";
    options.faults.response_delay_ms = 300;  // a readout of a few seconds
    sim::Device other(options);
    other.start();
    Start();
    QTest::keyClick(Form2->Button1, Qt::Key_F1);
    ASSERT_TRUE(TerminalForm->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return device->received().size() >= 14; }, 3000));  // the greeting

    Form2->ComPorts->setEditText(QString::fromStdString(other_link) + " (sim)");
    bool closed_during_readout = false;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(WaitUntil([&] { return !other.requests().empty(); }, 10000));
        device->hangUp();
        closed_during_readout = WaitUntil([] { return !Form2->COM->Active(); }, 1000);
        EXPECT_TRUE(Form2->Commands->Busy());
        EXPECT_TRUE(recorder.messages.isEmpty()) << "told in the middle of the readout";
    });
    PressF5();
    EXPECT_TRUE(closed_during_readout) << "the dead port stayed open during the readout";
    EXPECT_TRUE(Form3->isVisible()) << "the readout was broken into";
    EXPECT_EQ(recorder.messages,
              QStringList{QString::fromUtf8(kTerminalDeviceLostMessage).arg(QString::fromStdString(link))});
    QTest::qWait(300);
    EXPECT_EQ(recorder.messages.size(), 1);
    EXPECT_TRUE(TerminalForm->isVisible()) << "what the terminal showed stays readable";
    ::unlink(other_link.c_str());
}

}  // namespace
