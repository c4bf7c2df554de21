// F1 against the simulated device, the real windows offscreen: the bytes on
// the line and their spacing, the window alive meanwhile, the module's
// answers on the screen and in diag.txt (typed bytes not), F1 again (also
// during the greeting), the readout and a .rom update while the terminal
// holds the port and the readout once it is closed, the rate, a working
// folder that cannot take diag.txt (the capture goes to the documents), an
// unwritable diag.txt and a port that cannot be opened.
#include "terminal/terminal_greeting.h"
#include "update/packaged_upload.h"
#include "ui/MainForm.h"
#include "window/terminal_command.h"
#include "ui/Unit1.h"
#include "ui/Unit3.h"
#include "settings/settings_readout.h"
#include "ui/platform/OpenDialog.h"
#include "ui/platform/TComboBox.h"
#include "ui/platform/TVaComm.h"
#include "ui/platform/TVaTerminal.h"
#include "ui_test_support.h"

#include "pty_pair.h"
#include "sim/device.h"
#include "temp_file.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const std::string kAnswer(kSelfTestAnswer);
const std::string kAnswerLine = kAnswer + "\r\n";

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string Repeat(const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

QString ScreenRow(int r) {
    const std::u32string row = TerminalForm->VaTerminal1->Screen().Row(r);
    return QString::fromUcs4(row.data(), static_cast<qsizetype>(row.size()));
}

// Runs the event loop in short waits until cond() holds or limit_ms passed.
bool Eventually(const std::function<bool()>& cond, int limit_ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!cond()) {
        if (clock.elapsed() > limit_ms) return false;
        QTest::qWait(5);
    }
    return true;
}

// A home folder of the test's own for the window's documents ($HOME/Documents
// where no user-dirs.dirs names another), given back at the end.
class TemporaryHome {
public:
    TemporaryHome() {
        char pattern[] = "/tmp/pelorus-home-XXXXXX";
        path_ = ::mkdtemp(pattern);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) saved_.emplace_back(name, qgetenv(name));
        qputenv("HOME", QByteArray::fromStdString(path_.string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((path_ / ".config").string()));
    }
    ~TemporaryHome() {
        for (const auto& [name, value] : saved_) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        std::error_code error;
        fs::remove_all(path_, error);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    fs::path Documents() const { return path_ / "Documents"; }

private:
    fs::path path_;
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

// Each test runs in a folder of its own: the capture goes to the current
// directory.
class TerminalWindowTest : public WindowsTest {
protected:
    void TearDown() override {
        WindowsTest::TearDown();
        if (device) device->stop();
    }

    void StartWithPort(const std::string& path) {
        StartUp();
        ShowMainWindow();
        Form2->ComPorts->setEditText(QString::fromStdString(path) + " (sim)");
    }

    void StartWithDevice() {
        device = std::make_unique<sim::Device>();
        device->start();
        StartWithPort(device->slavePath());
    }

    // F1 and F5 as the user presses them in the main window: on its focused
    // control.
    void Press(Qt::Key key) {
        QWidget* focused = Form2->focusWidget();
        QTest::keyClick(focused ? focused : Form2, key);
    }
    void PressF1() { Press(Qt::Key_F1); }
    void PressF5() { Press(Qt::Key_F5); }

    std::string Capture() const { return Slurp(cwd.Path() / kTerminalCaptureFile); }
    std::string Line() const { return Text(device->received()); }

    bool WaitForAnswers(int n) {
        return Eventually([&] { return Capture() == Repeat(kAnswerLine, n); });
    }

    TemporaryWorkingDirectory cwd;
    std::unique_ptr<sim::Device> device;
};

TEST_F(TerminalWindowTest, F1GreetsTheModuleWhileTheWindowStaysAliveAndShowsTheAnswers) {
    StartWithDevice();
    // A timer on the user-interface thread: its longest gap shows a freeze.
    QElapsedTimer clock;
    clock.start();
    qint64 last_tick = 0, longest_gap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest_gap = std::max(longest_gap, clock.elapsed() - last_tick);
        last_tick = clock.elapsed();
    });
    ticker.start(10);

    PressF1();
    EXPECT_TRUE(TerminalForm->isVisible()) << "shown at once, not after the greeting";
    EXPECT_TRUE(recorder.errors.isEmpty());

    // When the line had carried 4 ("WRUN"), 9 and 14 bytes.
    const qint64 pressed = clock.elapsed();
    std::vector<qint64> reached;
    for (size_t size : {4u, 9u, 14u}) {
        ASSERT_TRUE(Eventually([&] { return device->received().size() >= size; }, 3000)) << Line();
        reached.push_back(clock.elapsed());
    }
    EXPECT_EQ(Line(), "WRUNTST\r\nTST\r\n");
    EXPECT_LT(reached[0] - pressed, 500);
    for (int i : {1, 2}) {
        const qint64 gap = reached[static_cast<size_t>(i)] - reached[static_cast<size_t>(i) - 1];
        EXPECT_GT(gap, 900) << "step " << i;
        EXPECT_LT(gap, 1600) << "step " << i;
    }
    EXPECT_LT(longest_gap, 400) << "the window froze";

    ASSERT_TRUE(WaitForAnswers(2)) << Capture();
    EXPECT_EQ(ScreenRow(0), QString::fromStdString(kAnswer));
    EXPECT_EQ(ScreenRow(1), QString::fromStdString(kAnswer));

    // Typed keys go to the module, Enter as CR LF, and are neither echoed
    // nor captured; the answer is both.
    QTest::keyClicks(TerminalForm->VaTerminal1, "TST");
    QTest::keyClick(TerminalForm->VaTerminal1, Qt::Key_Return);
    ASSERT_TRUE(WaitForAnswers(3)) << Capture();
    EXPECT_EQ(Line(), "WRUNTST\r\nTST\r\nTST\r\n");
    EXPECT_EQ(ScreenRow(2), QString::fromStdString(kAnswer));
    EXPECT_EQ(ScreenRow(3), QString());
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(TerminalWindowTest, F1AgainRestartsTheGreetingAndAppendsToTheCapture) {
    std::ofstream(cwd.Path() / kTerminalCaptureFile) << "from an earlier run\r\n";
    StartWithDevice();
    PressF1();
    ASSERT_TRUE(Eventually([&] { return Line() == "WRUN"; }));
    PressF1();  // during the greeting
    ASSERT_TRUE(WaitForAnswers(2)) << Capture();
    // Only the second greeting goes on: no request of the first in between.
    QTest::qWait(1200);
    EXPECT_EQ(Line(), "WRUNWRUNTST\r\nTST\r\n");
    EXPECT_EQ(ScreenRow(0), QString::fromStdString(kAnswer)) << "the screen was cleared";

    TerminalForm->close();
    ASSERT_TRUE(Eventually([&] { return !TerminalForm->isVisible(); }));
    PressF1();
    ASSERT_TRUE(WaitForAnswers(4)) << "the capture appends after the first F1 of the run: " << Capture();
    EXPECT_TRUE(recorder.errors.isEmpty());
}

TEST_F(TerminalWindowTest, WhileTheTerminalHoldsThePortTheReadoutFailsAndClosingItFreesThePort) {
    device = std::make_unique<sim::Device>([] {
        sim::Options options;
        options.settings_json = R"({"ssid":"bench"})";
        return options;
    }());
    device->start();
    StartWithPort(device->slavePath());
    PressF1();
    ASSERT_TRUE(TerminalForm->isVisible());
    ASSERT_TRUE(WaitForAnswers(2));

    PressF5();
    ASSERT_TRUE(Eventually([&] { return !recorder.messages.isEmpty(); }));
    // The holder is named: the window's own terminal.
    EXPECT_EQ(recorder.messages,
              QStringList{QString::fromStdString(settings_port_held_by_terminal_text(device->slavePath()))});
    EXPECT_FALSE(Form3->isVisible());

    TerminalForm->close();
    EXPECT_FALSE(Form2->COM->Active());
    EXPECT_EQ(Form2->COM->Terminal(), nullptr);
    recorder.messages.clear();
    PressF5();
    ASSERT_TRUE(Eventually([&] { return Form3->isVisible() || !recorder.messages.isEmpty(); }, 30000));
    EXPECT_TRUE(Form3->isVisible()) << recorder.messages.join(" | ").toStdString();

    // Nothing of a greeting reaches the line after the window closed.
    const std::string before = Line();
    QTest::qWait(1200);
    EXPECT_EQ(Line(), before);
}

TEST_F(TerminalWindowTest, TheTerminalOpensThePortAt115200UntilAFlashCommandRan) {
    PtyPair pty;
    StartWithPort(pty.slavePath());
    auto lineSpeed = [&] {
        termios t{};
        EXPECT_EQ(tcgetattr(pty.observerFd(), &t), 0);
        return cfgetospeed(&t);
    };
    PressF1();
    ASSERT_TRUE(Form2->COM->Active());
    EXPECT_EQ(lineSpeed(), static_cast<speed_t>(B115200));
    TerminalForm->close();

    {
        // The flash command, its file dialog cancelled.
        ScopedFileChooser cancel([](const QString&) { return std::optional<QString>(); });
        QTest::mouseClick(Form2->Button1, Qt::LeftButton);
    }
    PressF1();
    ASSERT_TRUE(Form2->COM->Active());
    EXPECT_EQ(lineSpeed(), static_cast<speed_t>(B9600));
    EXPECT_TRUE(recorder.errors.isEmpty());
}

TEST_F(TerminalWindowTest, WhileTheTerminalHoldsThePortAPackagedUpdateGetsNoAnswer) {
    StartWithDevice();
    PressF1();
    ASSERT_TRUE(WaitForAnswers(2));

    // A .rom: "PROG" reaches the device, whose answer goes to the terminal.
    std::vector<uint8_t> rom(262 * 2, 0x5A);
    for (int i = 0; i < 4; ++i) rom.push_back(static_cast<uint8_t>((262 * 2 + 4) >> (8 * i)));
    TempFile image(rom, "image.rom");
    ScopedFileChooser choose([&](const QString&) { return std::optional<QString>(QString::fromStdString(image.path())); });
    QTest::mouseClick(Form2->Button1, Qt::LeftButton);

    EXPECT_EQ(recorder.messages, QStringList{QString::fromStdString(PackagedOutcomeText(10))});
    EXPECT_EQ(device->countDeviceCommand("PROG"), 1);
    EXPECT_TRUE(device->packages().empty());
    EXPECT_GT(Capture().size(), Repeat(kAnswerLine, 2).size()) << "the loader's answer reached the terminal";
}

// A working folder where diag.txt cannot be written (a window started in
// Program Files; here a folder of that name, which stops root too): the
// capture goes to the user's documents, the user is told where once, and
// F1 again appends there.
TEST_F(TerminalWindowTest, AWorkingFolderThatCannotTakeTheCaptureMovesItToTheDocumentsOnce) {
    TemporaryHome home;
    fs::create_directory(cwd.Path() / kTerminalCaptureFile);
    StartWithDevice();
    PressF1();
    const fs::path moved = home.Documents() / kTerminalCaptureFile;
    ASSERT_TRUE(Eventually([&] { return Slurp(moved) == Repeat(kAnswerLine, 2); })) << Slurp(moved);
    EXPECT_EQ(recorder.messages, QStringList{QString::fromStdString(terminal_capture_moved_text(
                                     fs::current_path().string(), moved.string()))});
    EXPECT_TRUE(recorder.errors.isEmpty());
    EXPECT_TRUE(fs::is_directory(cwd.Path() / kTerminalCaptureFile));

    TerminalForm->close();
    PressF1();
    ASSERT_TRUE(Eventually([&] { return Slurp(moved) == Repeat(kAnswerLine, 4); })) << Slurp(moved);
    EXPECT_EQ(recorder.messages.size(), 1) << "told once";
}

TEST_F(TerminalWindowTest, AnUnwritableCaptureIsToldOnceAndTheTerminalWorksWithoutIt) {
    // A folder where the file should be: no user may write it, root neither;
    // and no documents to move it to (a file where the folder should be).
    TemporaryHome home;
    std::ofstream(home.Documents()) << "not a folder";
    fs::create_directory(cwd.Path() / kTerminalCaptureFile);
    StartWithDevice();
    PressF1();
    ASSERT_TRUE(Eventually([&] { return ScreenRow(1) == QString::fromStdString(kAnswer); }));
    QTest::qWait(100);
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_EQ(recorder.messages[0], QString::fromUtf8(kCaptureFailedMessage)
                                        .arg(QString::fromLatin1(kTerminalCaptureFile),
                                             QString::fromLocal8Bit(std::strerror(EISDIR))));
    EXPECT_TRUE(TerminalForm->isVisible());
    EXPECT_EQ(ScreenRow(0), QString::fromStdString(kAnswer));
}

// F1 on a port that another program holds attaches no terminal: the
// following packaged update gets its answers, and F1 once the port is free
// works as usual.
TEST_F(TerminalWindowTest, AFailedF1LeavesTheComponentsRepliesToTheFlowsAfterIt) {
    StartWithDevice();
    const int holder = ::open(device->slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    PressF1();
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_FALSE(TerminalForm->isVisible());
    EXPECT_EQ(Form2->COM->Terminal(), nullptr);
    ::close(holder);

    std::vector<uint8_t> rom(262 * 2, 0x5A);
    for (int i = 0; i < 4; ++i) rom.push_back(static_cast<uint8_t>((262 * 2 + 4) >> (8 * i)));
    TempFile image(rom, "image.rom");
    ScopedFileChooser choose([&](const QString&) { return std::optional<QString>(QString::fromStdString(image.path())); });
    QTest::mouseClick(Form2->Button1, Qt::LeftButton);
    EXPECT_EQ(recorder.messages, QStringList{"Прошивка завершена успешно "});
    EXPECT_EQ(device->packages().size(), 2u);

    PressF1();
    EXPECT_TRUE(TerminalForm->isVisible());
    EXPECT_EQ(Form2->COM->Terminal(), TerminalForm->VaTerminal1);
    EXPECT_TRUE(WaitForAnswers(2)) << Capture();
}

TEST_F(TerminalWindowTest, APortThatCannotBeOpenedEndsTheCommandWithTheComponentsError) {
    StartUp();
    ShowMainWindow();
    Form2->ComPorts->setEditText(QStringLiteral("/dev/pelorus-no-such-port (sim)"));
    PressF1();
    ASSERT_EQ(recorder.errors.size(), 1);
    EXPECT_TRUE(recorder.errors[0].contains("/dev/pelorus-no-such-port")) << recorder.errors[0].toStdString();
    EXPECT_FALSE(TerminalForm->isVisible());
    EXPECT_FALSE(Form2->COM->Active());
    EXPECT_EQ(Form2->COM->Terminal(), nullptr);
    QTest::qWait(200);
    EXPECT_TRUE(recorder.messages.isEmpty());
}

}  // namespace
