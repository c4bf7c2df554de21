// The flash button with packaged images (.rom): the block region cut into
// 262-byte blocks as the device's loader expects them, the progress counted
// in whole blocks, the result codes and their messages, and the files that
// are refused before anything reaches the device. Against the simulated
// device on a pseudo-terminal, through the real window offscreen.
#include "update/packaged_upload.h"
#include "ui/CommandRunner.h"
#include "ui/MainForm.h"
#include "ui/Unit3.h"
#include "ui/platform/OpenDialog.h"
#include "ui/platform/TComboBox.h"
#include "ui/platform/TVaComm.h"
#include "ui_test_support.h"

#include "link/serialport.h"
#include "sim/device.h"
#include "rom_image.h"
#include "stdout_capture.h"
#include "temp_file.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

using Bytes = std::vector<uint8_t>;

// A paced line, as the real one is, but twelve times faster than its 9600
// baud so that the tests stay quick.
constexpr int kTestLineRate = 115200;

// A .rom file: `leading` image-like bytes, then the payload, then L.
Bytes romFile(size_t leading, const Bytes& payload, uint32_t length_field) {
    return romImage(patternImage(leading, 77), payload, length_field);
}

Bytes romFile(size_t leading, const Bytes& payload) {
    return romImage(patternImage(leading, 77), payload);
}

class PackagedFlash : public WindowsTest {
protected:
    void StartWith(sim::Options options = {}) {
        options.line_rate = kTestLineRate;
        device = std::make_unique<sim::Device>(options);
        device->start();
        StartUp();
        ShowMainWindow();
        Form2->ComPorts->setEditText(QString::fromStdString(device->slavePath()) + " (sim)");
        // Every position the bar takes, and the bar when each message comes.
        QObject::connect(Form2->PB_Upload, &QProgressBar::valueChanged, [this](int v) { positions.push_back(v); });
        SetShowMessageHandler([this](const QString& text) {
            recorder.messages << text;
            bar_at_message.push_back(Form2->PB_Upload->value());
        });
    }

    void Flash(const Bytes& contents, const std::string& name = "image.rom") {
        file = std::make_unique<TempFile>(contents, name);
        chooser = std::make_unique<ScopedFileChooser>([this](const QString&) {
            if (on_dialog) on_dialog();
            return std::optional<QString>(QString::fromStdString(file->path()));
        });
        positions.clear();
        QTest::mouseClick(Form2->Button1, Qt::LeftButton);
    }

    void TearDown() override {
        chooser.reset();
        WindowsTest::TearDown();
        if (device) device->stop();
    }

    std::unique_ptr<sim::Device> device;
    std::unique_ptr<TempFile> file;
    std::unique_ptr<ScopedFileChooser> chooser;
    std::function<void()> on_dialog;
    std::vector<int> positions;
    std::vector<int> bar_at_message;
};

struct CutCase {
    const char* name;
    size_t leading;
    size_t payload;
    int fill;  // -1 for image-like bytes, else every payload byte
};

class PackagedCuts : public PackagedFlash, public testing::WithParamInterface<CutCase> {};

TEST_P(PackagedCuts, TheDeviceGetsTheRegionInWholeBlocksAndTheRest) {
    const CutCase& c = GetParam();
    StartWith();
    const Bytes payload = c.fill < 0 ? patternImage(c.payload, 3) : Bytes(c.payload, uint8_t(c.fill));
    const Bytes contents = romFile(c.leading, payload);
    const Bytes region(contents.begin() + long(c.leading), contents.end());
    const std::vector<Bytes> blocks = romBlocks(region);
    const int whole = int(c.payload / 262);

    Flash(contents);

    EXPECT_EQ(recorder.messages, QStringList{"Прошивка завершена успешно "});
    EXPECT_TRUE(recorder.errors.isEmpty()) << recorder.errors.join("|").toStdString();
    EXPECT_EQ(device->packages(), blocks);
    EXPECT_EQ(device->received(), romWire(blocks));
    EXPECT_EQ(device->countDeviceCommand("PROG"), 1);
    // The bar counts the whole blocks, is full at the message, and 0 after.
    EXPECT_EQ(Form2->PB_Upload->maximum(), std::max(whole - 1, 1));
    EXPECT_EQ(bar_at_message, std::vector<int>{Form2->PB_Upload->maximum()});
    std::vector<int> steps;
    for (int k = 1; k < std::max(whole, 2); ++k) steps.push_back(k);
    steps.push_back(0);
    EXPECT_EQ(positions, steps);
    EXPECT_EQ(Form2->PB_Upload->value(), 0);
    // Exact blocks or a final shorter one, the command ends with the port closed.
    EXPECT_FALSE(Form2->COM->Active());
    EXPECT_EQ(Form2->COM->Baudrate(), br9600);
    EXPECT_TRUE(Form2->Button1->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackagedCuts,
    testing::Values(CutCase{"TwoWholeBlocks", 0, 524, -1},
                    CutCase{"TwoBlocksAndTheRest", 0, 600, -1},
                    CutCase{"RestTakesTwoLengthBytes", 0, 262 * 3 + 260, -1},
                    CutCase{"LeadingPartSkipped", 1000, 262 * 4, -1},
                    CutCase{"OneWholeBlock", 0, 262, -1},
                    CutCase{"AllEndBytes", 0, 524, 0xC0},
                    CutCase{"AllEscapeBytes", 300, 524, 0xDB}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST_F(PackagedFlash, ASplitAcknowledgementIsStillRecognised) {
    sim::Options options;
    options.faults.split_ask = true;
    StartWith(options);
    Flash(romFile(0, patternImage(262 * 3, 4)));
    EXPECT_EQ(recorder.messages, QStringList{"Прошивка завершена успешно "});
    EXPECT_EQ(device->packages().size(), 3u);
}

// The port is free again when the command ends, whatever its outcome: the
// settings readout (F5) that follows opens it.
TEST_F(PackagedFlash, NoAnswerToProgEndsWithCodeTenAndThePortFree) {
    sim::Options options;
    options.faults.no_ask_from_frame = 0;
    options.settings_json = R"({"ssid":"bench"})";
    StartWith(options);
    QElapsedTimer clock;
    clock.start();
    Flash(romFile(0, patternImage(262 * 3, 4)));
    EXPECT_GE(clock.elapsed(), 2000);
    EXPECT_EQ(recorder.messages, QStringList{QString::fromStdString(PackagedOutcomeText(10))});
    EXPECT_TRUE(device->packages().empty());
    EXPECT_FALSE(Form2->COM->Active());
    EXPECT_EQ(Form2->PB_Upload->value(), 0);

    {
        StdoutCapture log;
        QTest::keyClick(Form2->ComPorts, Qt::Key_F5);
    }
    // The readout found the port free: it showed nothing more.
    EXPECT_EQ(recorder.messages, QStringList{QString::fromStdString(PackagedOutcomeText(10))});
    EXPECT_TRUE(Form3->isVisible());
}

TEST_F(PackagedFlash, ABlockWithoutAnswerEndsWithCodeThirteenAndTheBarAtTheLastAcknowledged) {
    sim::Options options;
    options.faults.no_ask_from_frame = 6;  // "PROG" and blocks 0 to 4 are acknowledged
    StartWith(options);
    Flash(romFile(0, patternImage(262 * 10, 4)));
    EXPECT_EQ(recorder.messages, QStringList{QString::fromStdString(PackagedOutcomeText(13))});
    EXPECT_EQ(bar_at_message, std::vector<int>{4});
    EXPECT_EQ(device->packages().size(), 6u);  // block 5 arrived, unanswered
    EXPECT_FALSE(Form2->COM->Active());
    EXPECT_EQ(Form2->PB_Upload->value(), 0);
}

TEST_F(PackagedFlash, APortTakenAfterTheCheckEndsWithCodeOneAndBothMessages) {
    StartWith();
    // Another program takes the port while the dialog is open.
    on_dialog = [this] {
        StdoutCapture quiet;
        ASSERT_NE(serialport_connect(device->slavePath().c_str(), 9600), 0);
    };
    Flash(romFile(0, patternImage(524, 4)));
    {
        StdoutCapture quiet;
        serialport_disconnect();
    }
    const QString port = QString::fromStdString(device->slavePath());
    // The component's reason follows on the next line: this process holds the port.
    ASSERT_EQ(recorder.messages.size(), 2);
    EXPECT_TRUE(recorder.messages[0].startsWith("Ошибка открытия " + port + "\nПорт " + port +
                                                " занят другой программой: "))
        << recorder.messages[0].toStdString();
    EXPECT_EQ(recorder.messages[1], "Ошибка прошивки...\r\nERROR=1");
    EXPECT_FALSE(Form2->COM->Active());
    EXPECT_EQ(Form2->PB_Upload->value(), 0);
}

struct RefusedCase {
    const char* name;
    Bytes contents;
    int code;
};

class PackagedRefused : public PackagedFlash, public testing::WithParamInterface<RefusedCase> {};

TEST_P(PackagedRefused, NothingReachesTheDevice) {
    const RefusedCase& c = GetParam();
    StartWith();
    Flash(c.contents);
    ASSERT_EQ(recorder.messages.size(), 2) << recorder.messages.join("|").toStdString();
    EXPECT_TRUE(recorder.messages[0].startsWith("Файл прошивки повреждён")) << recorder.messages[0].toStdString();
    EXPECT_EQ(recorder.messages[1], "Ошибка прошивки...\r\nERROR=" + QString::number(c.code));
    QTest::qWait(50);
    EXPECT_TRUE(device->received().empty());
    EXPECT_FALSE(Form2->COM->Active());
    EXPECT_EQ(Form2->PB_Upload->value(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackagedRefused,
    testing::Values(RefusedCase{"NoWholeBlock", romFile(0, patternImage(261, 1)), kPackagedBadLength},
                    RefusedCase{"LengthBeyondTheFile", romFile(10, patternImage(600, 1), 1000), kPackagedBadLength},
                    RefusedCase{"LengthZero", romFile(600, {}, 0), kPackagedBadLength},
                    RefusedCase{"ShorterThanTheLengthField", Bytes{0x10, 0x01}, kPackagedBadLength},
                    RefusedCase{"Empty", Bytes{}, kPackagedBadLength}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// A file of this name but gigabytes long (sparse here, so no disk is
// used): only its last four bytes and the region they announce are read,
// so memory stays as it was. A region larger than any package of this
// device is refused without being read.
class PackagedLargeFile : public PackagedFlash {
protected:
    // `size` bytes of zeros (a hole) ending with `tail`.
    void MakeSparse(uint64_t size, const Bytes& tail) {
        file = std::make_unique<TempFile>(Bytes{}, "chosen by mistake.rom");
        const int fd = ::open(file->path().c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size - tail.size())), 0);
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())),
                  static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    void FlashTheFile() {
        chooser = std::make_unique<ScopedFileChooser>(
            [this](const QString&) { return std::optional<QString>(QString::fromStdString(file->path())); });
        QTest::mouseClick(Form2->Button1, Qt::LeftButton);
    }
    static long PeakMemoryKiB() {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }
};

TEST_F(PackagedLargeFile, OnlyTheRegionIsRead) {
    StartWith();
    const Bytes payload = patternImage(262 * 2 + 50, 8);
    MakeSparse(uint64_t{512} << 20, romImage({}, payload));
    const long peak_before = PeakMemoryKiB();
    FlashTheFile();
    EXPECT_EQ(recorder.messages, QStringList{"Прошивка завершена успешно "});
    EXPECT_EQ(device->packages(), romBlocks(romImage({}, payload)));
    EXPECT_LT(PeakMemoryKiB() - peak_before, 64 * 1024);
}

TEST_F(PackagedLargeFile, ARegionLargerThanAnyPackageIsRefused) {
    StartWith();
    const uint32_t length = kRomRegionMax + 18;
    MakeSparse(uint64_t{5} << 30, romImage({}, {}, length));
    const long peak_before = PeakMemoryKiB();
    FlashTheFile();
    EXPECT_EQ(recorder.messages,
              (QStringList{"Файл прошивки не для этого устройства: область блоков 4194322 байта, а пакет устройства не "
                           "больше 4194304 байт",
                           "Ошибка прошивки...\r\nERROR=3"}));
    EXPECT_LT(PeakMemoryKiB() - peak_before, 64 * 1024);
    QTest::qWait(50);
    EXPECT_TRUE(device->received().empty());
    EXPECT_FALSE(Form2->COM->Active());
}

TEST_F(PackagedFlash, AnUnreadableFileIsRefusedBeforeThePort) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    StartWith();
    file = std::make_unique<TempFile>(romFile(0, patternImage(524, 1)), "locked.rom");
    ASSERT_EQ(::chmod(file->path().c_str(), 0), 0);
    chooser = std::make_unique<ScopedFileChooser>(
        [this](const QString&) { return std::optional<QString>(QString::fromStdString(file->path())); });
    QTest::mouseClick(Form2->Button1, Qt::LeftButton);
    const QString path = QString::fromStdString(file->path());
    EXPECT_EQ(recorder.messages,
              (QStringList{"Не удалось прочитать файл прошивки " + path, "Ошибка прошивки...\r\nERROR=2"}));
    EXPECT_TRUE(device->received().empty());
}

TEST_F(PackagedFlash, TheWindowKeepsTickingThroughTheWaits) {
    sim::Options options;
    options.faults.no_ask_from_frame = 3;
    StartWith(options);
    int ticks = 0;
    qint64 longest = 0;
    QElapsedTimer clock;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.restart());
        ++ticks;
    });
    int dialogs = 0;
    on_dialog = [&] { ++dialogs; };
    bool disabled_meanwhile = false;
    QTimer::singleShot(500, Form2, [&] {
        disabled_meanwhile = !Form2->Button1->isEnabled();
        Form2->Button1Click(Form2->Button1);
    });
    clock.start();
    timer.start();
    Flash(romFile(0, patternImage(262 * 4, 4)));
    EXPECT_EQ(recorder.messages, QStringList{QString::fromStdString(PackagedOutcomeText(13))});
    EXPECT_TRUE(disabled_meanwhile);
    EXPECT_EQ(dialogs, 1);  // the second click started nothing
    EXPECT_GT(ticks, 100);  // more than two seconds of waiting
    EXPECT_LT(longest, 1000);
}

}  // namespace
