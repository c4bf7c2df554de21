// One command at a time: the main window's runner, its worker thread and the
// hand-over between the worker and the user-interface thread, and what the
// window does while a command holds the runner.
#include "ui/CommandRunner.h"
#include "ui/MainForm.h"
#include "ui/platform/TComboBox.h"
#include "ui_test_support.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

// Claims are move-only handles that free the runner when destroyed or released. The runner is
// declared before them, so it outlives each claim that points back to it.
TEST(CommandRunnerTest, OneClaimAtATimeAndBusyFollowsIt) {
    CommandRunner runner;
    QSignalSpy changes(&runner, &CommandRunner::BusyChanged);
    {
        CommandRunner::Claim first = runner.TryClaim();
        ASSERT_TRUE(first);
        EXPECT_TRUE(runner.Busy());
        // The refused claim is an empty temporary that dies at the end of this statement; Busy()
        // staying true below shows that its destruction frees nothing.
        EXPECT_FALSE(runner.TryClaim());  // the second command starts nothing

        CommandRunner::Claim moved = std::move(first);
        // Moving hands over the hold, so the emptied source must not release it a second time at
        // the end of the block.
        EXPECT_FALSE(first);
        EXPECT_TRUE(moved);
        EXPECT_TRUE(runner.Busy());
    }
    EXPECT_FALSE(runner.Busy());
    CommandRunner::Claim again = runner.TryClaim();
    EXPECT_TRUE(again);
    again.release();
    EXPECT_FALSE(runner.Busy());
    // Two claims give two pairs: true, false, true, false. The refused attempt and the move add no
    // signal, because the busy state did not change.
    ASSERT_EQ(changes.count(), 4);
    EXPECT_EQ(changes[0][0].toBool(), true);
    EXPECT_EQ(changes[1][0].toBool(), false);
}

TEST(CommandRunnerTest, AJobRunsOffTheUiThreadWhileTheEventLoopKeepsTicking) {
    CommandRunner runner;
    CommandRunner::Claim claim = runner.TryClaim();
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();

    QThread* job_thread = nullptr;
    QThread* ui_side = nullptr;
    int answer = 0;
    std::vector<int> posted;
    // The call returns only after the job has ended but keeps this thread's event loop turning, so
    // the job may capture locals by reference.
    runner.RunOnWorker([&] {
        job_thread = QThread::currentThread();
        // At a 10 ms interval this leaves room for about 30 ticks; the test asks for only 5, so a
        // loaded machine still passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // A question answered on the user-interface thread while the job waits.
        CommandRunner::RunOnUiThread([&] {
            ui_side = QThread::currentThread();
            answer = 42;
        });
        // The index is captured by value because the loop moves on without waiting for the posted
        // call. The vector needs no lock: only the user-interface thread appends to it.
        for (int i = 0; i < 50; ++i)
            CommandRunner::PostToUiThread([&posted, i] { posted.push_back(i); });
    });

    // The pointers are only compared, never dereferenced, so it does not matter whether the worker
    // thread still exists.
    EXPECT_NE(job_thread, QThread::currentThread());
    EXPECT_EQ(ui_side, QThread::currentThread());
    EXPECT_EQ(answer, 42);
    // Everything the job posted has run, in order, when the call returns.
    ASSERT_EQ(posted.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(posted[size_t(i)], i);
    // The timer on this thread went on ticking through the 300 ms job.
    EXPECT_GE(ticks, 5);
}

TEST(CommandRunnerTest, ErrorsOfTheJobAndOfTheUiSideReachTheCaller) {
    CommandRunner runner;
    CommandRunner::Claim claim = runner.TryClaim();
    // The exception crosses from the worker to the calling thread with its type kept.
    EXPECT_THROW(runner.RunOnWorker([] { throw std::runtime_error("job failed"); }), std::runtime_error);

    bool caught_on_worker = false;
    runner.RunOnWorker([&] {
        try {
            // This is the opposite direction: the error thrown on the user-interface thread must
            // surface inside the job. If it were swallowed, the flag would stay false.
            CommandRunner::RunOnUiThread([] { throw std::runtime_error("ui side failed"); });
        } catch (const std::runtime_error&) {
            caught_on_worker = true;
        }
    });
    EXPECT_TRUE(caught_on_worker);
    // Still usable after both.
    bool ran = false;
    runner.RunOnWorker([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(CommandRunnerTest, AJobNeedsAClaim) {
    CommandRunner runner;
    bool ran = false;
    // The refusal comes before the job starts, which the untouched flag confirms.
    EXPECT_THROW(runner.RunOnWorker([&] { ran = true; }), std::logic_error);
    EXPECT_FALSE(ran);
}

TEST_F(WindowsTest, WhileACommandRunsTheFlashButtonAndFunctionKeysDoNothing) {
    devices = {PelorusPort("ttyACM0", "1")};
    StartUp();
    ShowMainWindow();
    ASSERT_EQ(QApplication::focusWidget(), Form2->Button1);

    QSignalSpy flash(Form2->Button1, &QPushButton::clicked);
    QSignalSpy terminal(Form2->Button2, &QPushButton::clicked);
    QSignalSpy settings(Form2->Button3, &QPushButton::clicked);
    {
        // The claim is taken straight from the window's runner with no real command behind it, so
        // the window has to react to the runner's state alone.
        CommandRunner::Claim claim = Form2->Commands->TryClaim();
        ASSERT_TRUE(claim);
        EXPECT_FALSE(Form2->Button1->isEnabled());
        QTest::mouseClick(Form2->Button1, Qt::LeftButton);
        // Keys go to whichever widget has the focus, so both the form itself and the port list are
        // tried as the starting point.
        for (QWidget* target : {static_cast<QWidget*>(Form2), static_cast<QWidget*>(Form2->ComPorts)}) {
            target->setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        }
        // Closing is refused with a word to the user.
        EXPECT_FALSE(Form2->close());
        EXPECT_TRUE(Form2->isVisible());
        // Exactly one message also proves that the ignored click and keys before it showed none.
        EXPECT_EQ(recorder.messages, QStringList{QString::fromUtf8(kWaitForCommand)});
        Form2->Button1->setFocus();
    }
    EXPECT_EQ(flash.count(), 0);
    EXPECT_EQ(terminal.count(), 0);
    EXPECT_EQ(settings.count(), 0);

    // Afterwards all of them work again.
    EXPECT_TRUE(Form2->Button1->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    // A count of one, on the same spies, means the keys pressed during the claim were dropped and
    // not replayed once it ended.
    EXPECT_EQ(terminal.count(), 1);
    EXPECT_EQ(settings.count(), 1);
}

TEST_F(WindowsTest, EnterOnTheFocusedFlashButtonClicksIt) {
    devices = {PelorusPort("ttyACM0", "1")};
    StartUp();
    ShowMainWindow();
    ASSERT_EQ(QApplication::focusWidget(), Form2->Button1);
    QSignalSpy flash(Form2->Button1, &QPushButton::clicked);
    QTest::keyClick(Form2->Button1, Qt::Key_Return);
    // The keypad's Enter is a separate key code from Return, so each must click once, giving two
    // in total.
    QTest::keyClick(Form2->Button1, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(flash.count(), 2);
}

}  // namespace
