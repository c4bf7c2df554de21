// The terminal view on a serial component over a pseudo-terminal whose far
// end the test plays: received bytes reach the capture raw and the screen
// decoded (also split inside a character), typed keys reach the line with
// Enter as CR LF, a failing capture is told once, and a destroyed view is
// never called again.
#include "ui/platform/TVaComm.h"
#include "ui/platform/TVaTerminal.h"
#include "ui_test_support.h"

#include "pty_pair.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

QString ScreenRow(const TVaTerminal& view, int r) {
    const std::u32string row = view.Screen().Row(r);
    return QString::fromUcs4(row.data(), static_cast<qsizetype>(row.size()));
}

class TerminalViewTest : public testing::Test {
protected:
    void SetUp() override {
        comm.SetDeviceName(QString::fromStdString(pty.slavePath()));
        view = std::make_unique<TVaTerminal>();
        view->SetComm(&comm);
        comm.Open();
    }

    // Far-end writes, each its own receive event.
    void Send(const std::string& piece) {
        pty.write(piece);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QTest::qWait(20);
    }

    PtyPair pty;
    TVaComm comm;
    std::unique_ptr<TVaTerminal> view;
    MessageRecorder recorder;
};

TEST_F(TerminalViewTest, CapturesTheRawBytesAndShowsThemDecoded) {
    TemporaryWorkingDirectory cwd;
    const std::string capture = (cwd.Path() / "capture.bin").string();
    view->SetCaptureFile(QString::fromStdString(capture));
    view->SetCapture(true);
    ASSERT_TRUE(view->Capture());

    // "Привет" with its second letter split over two receive events, and
    // bytes that are no text at all.
    const std::string privet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    Send(privet.substr(0, 3));
    Send(privet.substr(3) + "\r\n");
    Send(std::string("\x00\xFF\x07ok\r\n", 7));
    ASSERT_TRUE(WaitUntil([&] { return ScreenRow(*view, 1) == "\uFFFDok"; }));

    EXPECT_EQ(ScreenRow(*view, 0), QStringLiteral("Привет"));
    EXPECT_EQ(Slurp(capture), privet + "\r\n" + std::string("\x00\xFF\x07ok\r\n", 7));
}

TEST_F(TerminalViewTest, TypedKeysGoToTheLineWithEnterAsCrLfAndNoEcho) {
    view->show();
    QTest::keyClicks(view.get(), "TST");
    QTest::keyClick(view.get(), Qt::Key_Return);
    QTest::keyClick(view.get(), Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_F1);  // types nothing
    const std::vector<uint8_t> line = pty.readAvailable();
    EXPECT_EQ(std::string(line.begin(), line.end()), "TST\r\n\r\n\b\x03");
    EXPECT_EQ(ScreenRow(*view, 0), "") << "no local echo";
}

TEST_F(TerminalViewTest, AFailingCaptureIsToldOnceAndTheScreenGoesOn) {
    QSignalSpy failed(view.get(), &TVaTerminal::CaptureFailed);
    view->SetCaptureFile(QStringLiteral("/dev/full"));
    view->SetCapture(true);
    Send("one\r\n");
    Send("two\r\n");
    Send("three\r\n");
    ASSERT_TRUE(WaitUntil([&] { return ScreenRow(*view, 2) == "three"; }));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), QString::fromLocal8Bit(std::strerror(ENOSPC)));
    EXPECT_FALSE(view->Capture());
}

TEST_F(TerminalViewTest, ADestroyedViewIsDetachedAndTheComponentsEventGetsTheBytes) {
    int events = 0;
    QObject::connect(&comm, &TVaComm::OnRxChar, [&] {
        ++events;
        comm.ReadText();
    });
    view.reset();
    EXPECT_EQ(comm.Terminal(), nullptr);
    Send("after\r\n");
    EXPECT_TRUE(WaitUntil([&] { return events > 0; }));
}

}  // namespace
