// The real windows as the program starts them: creation order, the main
// window's layout, the port list on start and on each opening, the hidden
// windows' close behaviour, the exchange handlers of COM and COM_Timer, and
// the send-and-wait exchange they serve.
#include "ui/MainForm.h"
#include "ui/Unit1.h"
#include "ui/Unit3.h"
#include "ui/platform/TComboBox.h"
#include "ui/platform/TVaComm.h"
#include "ui_test_support.h"

#include "pty_pair.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The device list is set before StartUp because the ports are read while the windows are being
// created. Three devices give only two entries: ttyUSB0 has to be filtered out, so ttyACM1 moves
// up to index 1.
TEST_F(WindowsTest, StartUpCreatesTheThreeWindowsInOrderAndSelectsTheFirstEntry) {
    devices = {PelorusPort("ttyACM0", "1024"), OtherPort("ttyUSB0", 0x0403, 0x6001, "A5XK"),
               PelorusPort("ttyACM1", "0007")};
    StartUp();

    // Asserted rather than expected: the rest of the test dereferences these pointers, so a window
    // that was not created must end the test here.
    ASSERT_NE(Form2, nullptr);
    ASSERT_NE(TerminalForm, nullptr);
    ASSERT_NE(Form3, nullptr);
    const std::vector<QWidget*> expected{Form2, TerminalForm, Form3};
    // The comparison is by pointer and position, so a different creation order fails even with the
    // same three windows.
    EXPECT_EQ(App().Forms(), expected);
    EXPECT_EQ(App().MainForm(), Form2);

    EXPECT_EQ(Form2->ComPorts->count(), 2);
    EXPECT_EQ(Form2->ComPorts->itemText(0), "ttyACM0 (SN: 1024)");
    // The serial is shown as a number, not as the device's text: "0007" becomes 7.
    EXPECT_EQ(Form2->ComPorts->itemText(1), "ttyACM1 (SN: 7)");
    EXPECT_EQ(Form2->ComPorts->currentIndex(), 0);
    EXPECT_EQ(Form2->ComPorts->currentText(), "ttyACM0 (SN: 1024)");
    // The port name is the shown text without its bracketed suffix, so "ttyACM0 (SN: 1024)" gives
    // "ttyACM0".
    EXPECT_EQ(Form2->SelectedPortName(), "ttyACM0");
    EXPECT_TRUE(recorder.errors.isEmpty());

    // Only the main window ends the program when closed.
    EXPECT_TRUE(Form2->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_FALSE(TerminalForm->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_FALSE(Form3->testAttribute(Qt::WA_QuitOnClose));

    // The serial component starts closed with the layout's settings; the
    // timer runs from creation.
    EXPECT_FALSE(Form2->COM->Active());
    EXPECT_EQ(Form2->COM->Baudrate(), br115200);
    EXPECT_EQ(Form2->COM->DeviceName(), "COM%d");
    EXPECT_TRUE(Form2->COM_Timer->isActive());
    EXPECT_EQ(Form2->COM_Timer->interval(), 1000);

    // Start-up alone is not enough for the checks below: isVisible() and the centred position mean
    // something only once the main window is on screen.
    ShowMainWindow();
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_FALSE(TerminalForm->isVisible());
    EXPECT_FALSE(Form3->isVisible());
    // Centred on the screen, the chosen entry shown from its start.
    const QPoint offset = Form2->frameGeometry().center() - Form2->screen()->availableGeometry().center();
    // QRect::center() works in whole pixels, so each axis may be off by one through rounding; the
    // sum of both offsets may therefore reach 2.
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
    // With the cursor at 0 an entry too long for the box shows its beginning, the port name,
    // instead of its tail.
    EXPECT_EQ(Form2->ComPorts->lineEdit()->cursorPosition(), 0);
}

// A device is present but not one the list accepts, so this covers the filter as well as the empty
// result. An index of -1 is Qt's value for no current entry.
TEST_F(WindowsTest, StartUpWithoutDevicesLeavesTheListAndTextEmptyWithAHintWhy) {
    devices = {OtherPort("ttyUSB0", 0x0403, 0x6001, "1")};
    StartUp();
    EXPECT_EQ(Form2->ComPorts->count(), 0);
    EXPECT_EQ(Form2->ComPorts->currentIndex(), -1);
    EXPECT_EQ(Form2->ComPorts->currentText(), "");
    EXPECT_EQ(Form2->SelectedPortName(), "");
    // The hint is greyed in the box, not an entry, whole within the box's text
    // area, and goes once a device is there.
    QLineEdit* edit = Form2->ComPorts->lineEdit();
    EXPECT_EQ(edit->placeholderText(), "Подключите Pelorus");
    // What is left for the text after the margins and 2 more pixels on each side; a wider hint
    // would be cut off.
    const int room = edit->contentsRect().width() - edit->textMargins().left() - edit->textMargins().right() - 2 * 2;
    EXPECT_LE(QFontMetrics(edit->font()).horizontalAdvance(edit->placeholderText()), room)
        << "the box has " << room << " pixels for its text";
    devices.push_back(PelorusPort("ttyACM0", "1"));
    // Calls the drop-down handler directly, without opening a popup. It reads the devices anew, so
    // the port added a line earlier appears and the hint is cleared.
    Form2->ComPortsDropDown(Form2->ComPorts);
    EXPECT_EQ(Form2->ComPorts->count(), 1);
    EXPECT_EQ(Form2->ComPorts->lineEdit()->placeholderText(), "");
}

// Filling the list stops at the first serial that is not a number: ttyACM0 is already in, ttyACM1
// with "12ab" raises the error, and ttyACM2 is not added although its serial is valid. The error
// is shown once and does not keep the later windows from being created.
TEST_F(WindowsTest, StartUpWithABadSerialShowsTheErrorAndKeepsTheEarlierEntries) {
    devices = {PelorusPort("ttyACM0", "1"), PelorusPort("ttyACM1", "12ab"), PelorusPort("ttyACM2", "3")};
    StartUp();
    ASSERT_NE(Form2, nullptr);
    ASSERT_NE(Form3, nullptr);  // start-up went on
    EXPECT_EQ(recorder.errors, QStringList{"'12ab' is not a valid integer value"});
    EXPECT_EQ(Form2->ComPorts->count(), 1);
    EXPECT_EQ(Form2->ComPorts->itemText(0), "ttyACM0 (SN: 1)");
}

// One row of the expected layout. The caption is compared only for labels and push buttons, and
// rightLimit only for labels, so other rows leave them empty or 0.
struct ControlCase {
    const char* name;
    QRect place;
    const char* caption;
    bool shown;
    int rightLimit;  // labels may grow, but not into what stands right of them
};

TEST_F(WindowsTest, MainWindowControlsSitWhereTheLayoutPutsThem) {
    StartUp();
    ShowMainWindow();
    EXPECT_EQ(Form2->windowTitle(), "Pelorus Wi-Fi Firmware Update");
    // Size, minimum and maximum are all equal, which is what keeps the user from resizing the
    // window.
    EXPECT_EQ(Form2->size(), QSize(445, 157));
    EXPECT_EQ(Form2->minimumSize(), QSize(445, 157));
    EXPECT_EQ(Form2->maximumSize(), QSize(445, 157));

    // Runs parallel to the cases below: the loop counts the cases and uses the same index here, so
    // a control must be added to both arrays at the same position.
    const QWidget* controls[] = {Form2->Label1, Form2->ComPorts, Form2->Label3, Form2->PB_Upload,
                                 Form2->Button1, Form2->Button2, Form2->Button3, Form2->StopButton};
    const ControlCase cases[] = {
        {"Label1", {8, 11, 55, 13}, "COM Порт:", true, 69},
        {"ComPorts", {69, 8, 132, 21}, "", true, 0},
        {"Label3", {8, 40, 44, 13}, "Погресс:", true, 445},
        {"PB_Upload", {8, 59, 431, 17}, "", true, 0},
        {"Button1", {8, 104, 75, 25}, "Прошить", true, 0},
        {"Button2", {176, 104, 105, 25}, "Режим отладки", false, 0},
        {"Button3", {362, 104, 75, 25}, "Настройка", false, 0},
        // Right of "Прошить", shown only while an update runs.
        {"StopButton", {89, 104, 105, 25}, "Стоп", false, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const ControlCase& c = cases[i];
        const QWidget* w = controls[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(w->pos(), c.place.topLeft());
        EXPECT_EQ(w->height(), c.place.height());
        if (qobject_cast<const QLabel*>(w)) {
            // Labels grow to their text like the original auto-sized ones.
            EXPECT_GE(w->width(), c.place.width());
            // Label1, for example, starts at x = 8 and may end at 69 at most, where ComPorts
            // begins: between 55 and 61 pixels wide, depending on the font.
            EXPECT_LE(w->x() + w->width(), c.rightLimit);
            EXPECT_EQ(qobject_cast<const QLabel*>(w)->text(), QString::fromUtf8(c.caption));
        } else {
            EXPECT_EQ(w->width(), c.place.width());
        }
        if (auto* b = qobject_cast<const QPushButton*>(w)) {
            EXPECT_EQ(b->text(), QString::fromUtf8(c.caption));
        }
        // isVisible() is true only if the parent is shown too, so this check depends on
        // ShowMainWindow above.
        EXPECT_EQ(w->isVisible(), c.shown);
    }
    EXPECT_EQ(Form2->PB_Upload->minimum(), 0);
    EXPECT_EQ(Form2->PB_Upload->maximum(), 100);
    EXPECT_EQ(Form2->PB_Upload->value(), 0);
    EXPECT_TRUE(Form2->ComPorts->isEditable());
}

// Hidden buttons take no part in the tab order, which leaves two stops. From Button1, three Tabs
// go to the list, the button and the list again, and one Backtab returns to the button.
TEST_F(WindowsTest, TabMovesBetweenTheFlashButtonAndThePortListOnly) {
    StartUp();
    ShowMainWindow();
    EXPECT_EQ(QApplication::focusWidget(), Form2->Button1);
    const QWidget* expected[] = {Form2->ComPorts, Form2->Button1, Form2->ComPorts};
    for (const QWidget* next : expected) {
        // Each key goes to whichever widget has the focus at that moment, as a real key press
        // would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), Form2->Button1);
}

TEST_F(WindowsTest, OpeningTheListRebuildsItButKeepsTheShownText) {
    devices = {PelorusPort("ttyACM0", "1")};
    StartUp();
    ShowMainWindow();
    Form2->ComPorts->setFocus();
    // Text that matches no entry, as when a user types a path by hand; rebuilding the list must
    // not replace it with an entry.
    Form2->ComPorts->setEditText("/dev/pts/3 (sim)");

    // Neither new port was there at start-up, so the entries checked below can only come from a
    // fresh reading on opening.
    devices = {PelorusPort("ttyACM4", "40"), PelorusPort("ttyACM5", "50")};
    QTest::keyClick(Form2->ComPorts, Qt::Key_F4);  // opens the drop-down list
    EXPECT_TRUE(Form2->ComPorts->view()->isVisible());
    Form2->ComPorts->hidePopup();

    EXPECT_EQ(Form2->ComPorts->count(), 2);
    EXPECT_EQ(Form2->ComPorts->itemText(0), "ttyACM4 (SN: 40)");
    EXPECT_EQ(Form2->ComPorts->itemText(1), "ttyACM5 (SN: 50)");
    EXPECT_EQ(Form2->ComPorts->currentText(), "/dev/pts/3 (sim)");
    EXPECT_EQ(Form2->SelectedPortName(), "/dev/pts/3");
    EXPECT_TRUE(recorder.errors.isEmpty());
}

// The selected port is taken from the text, not from the entries: ttyACM0 stays the chosen name
// even after it has gone from the list, so a port name in use need not belong to a device still
// present.
TEST_F(WindowsTest, AnUnpluggedDeviceLeavesTheListButItsTextStays) {
    devices = {PelorusPort("ttyACM0", "1"), PelorusPort("ttyACM1", "2")};
    StartUp();
    devices = {PelorusPort("ttyACM1", "2")};
    Form2->ComPorts->showPopup();
    Form2->ComPorts->hidePopup();
    EXPECT_EQ(Form2->ComPorts->count(), 1);
    EXPECT_EQ(Form2->ComPorts->itemText(0), "ttyACM1 (SN: 2)");
    EXPECT_EQ(Form2->ComPorts->currentText(), "ttyACM0 (SN: 1)");
    EXPECT_EQ(Form2->SelectedPortName(), "ttyACM0");
}

// The old entries are removed before the new ones are read. The list therefore ends with ttyACM7
// alone: ttyACM0 is gone, ttyACM8 fails on "USB-8", and ttyACM9 is not reached. The text in the
// box still names ttyACM0.
TEST_F(WindowsTest, ABadSerialWhenTheListOpensIsShownAndTheWindowLivesOn) {
    devices = {PelorusPort("ttyACM0", "1")};
    StartUp();
    ShowMainWindow();
    devices = {PelorusPort("ttyACM7", "70"), PelorusPort("ttyACM8", "USB-8"), PelorusPort("ttyACM9", "90")};
    Form2->ComPorts->setFocus();
    QTest::keyClick(Form2->ComPorts, Qt::Key_F4);

    EXPECT_EQ(recorder.errors, QStringList{"'USB-8' is not a valid integer value"});
    EXPECT_EQ(Form2->ComPorts->count(), 1);
    EXPECT_EQ(Form2->ComPorts->itemText(0), "ttyACM7 (SN: 70)");
    EXPECT_EQ(Form2->ComPorts->currentText(), "ttyACM0 (SN: 1)");
    EXPECT_TRUE(Form2->isVisible());

    // Still usable: the list opens with what it has, and once it is closed
    // the keys reach the hidden buttons again.
    EXPECT_TRUE(Form2->ComPorts->view()->isVisible());
    Form2->ComPorts->hidePopup();
    // Button3 is hidden in this layout, so F5 is the way to it here; the spy shows that the key
    // ends in a real click.
    QSignalSpy settings(Form2->Button3, &QPushButton::clicked);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    EXPECT_EQ(settings.count(), 1);
}

TEST_F(WindowsTest, ClosingTheOtherWindowsOnlyHidesThem) {
    StartUp();
    ShowMainWindow();
    // The casts give both elements one type, which the braced list needs.
    for (QWidget* window : {static_cast<QWidget*>(TerminalForm), static_cast<QWidget*>(Form3)}) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        if (window == Form3) {  // centred over the main window
            const QPoint offset = Form3->frameGeometry().center() - Form2->frameGeometry().center();
            EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
        }
        // close() returns true only if the window accepted the event, so hiding is not achieved by
        // refusing to close.
        EXPECT_TRUE(window->close());
        EXPECT_FALSE(window->isVisible());
    }
    // Reading the titles and the size after closing also relies on the windows still existing:
    // they are hidden, not destroyed, and stay in the application's list.
    EXPECT_EQ(TerminalForm->windowTitle(), "TerminalForm");
    EXPECT_EQ(Form3->windowTitle(), "Config");
    EXPECT_EQ(Form3->size(), QSize(550, 489));
    EXPECT_EQ(App().Forms().size(), 3u);
    EXPECT_TRUE(Form2->isVisible());
}

TEST_F(WindowsTest, ClosingTheMainWindowEndsTheMessageLoopWhileOthersAreShown) {
    StartUp();
    ShowMainWindow();
    TerminalForm->show();
    Form3->show();
    // Runs as soon as exec() has started the loop; a close before that would have no loop to end.
    QTimer::singleShot(0, Form2, [] { Form2->close(); });
    // A safety net so that a fault cannot hang the test run.
    QTimer safety;
    safety.setSingleShot(true);
    // Exit code 1 differs from the 0 of a normal end, so a loop stopped by this timer fails the
    // check below.
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    safety.start(10000);
    EXPECT_EQ(App().exec(), 0);
}

// The port belongs to the main window, yet the terminal window's close handler is what closes it.
// A pseudo-terminal serves as the serial port.
TEST_F(WindowsTest, ClosingTheTerminalWindowClosesCom) {
    StartUp();
    PtyPair pty;
    Form2->COM->SetDeviceName(QString::fromStdString(pty.slavePath()));
    Form2->COM->Open();
    TerminalForm->show();
    TerminalForm->close();
    EXPECT_FALSE(Form2->COM->Active());
    EXPECT_FALSE(TerminalForm->isVisible());
}

// No exchange is started: the state is set to Waiting by hand and the timer already running from
// creation, at 1000 ms, delivers the tick. The 10 seconds are only an upper limit.
TEST_F(WindowsTest, TheStartUpTickTimesOutAndStopsTheTimer) {
    StartUp();
    wait_state = Waiting;
    EXPECT_TRUE(WaitUntil([] { return wait_state == TimedOut; }, 10000));
    EXPECT_FALSE(Form2->COM_Timer->isActive());
}

struct ReplyCase {
    const char* expected;
    const char* sent;
    bool matches;
};

class ReplyTable : public WindowsTest, public testing::WithParamInterface<ReplyCase> {};

// Sets the shared exchange state by hand instead of calling COMSendWait, so the receive handler is
// tested alone. A match must both change the state and stop the timer; anything else must leave
// both as they were.
TEST_P(ReplyTable, ReceivedTextEndsTheWaitOnlyWithTheExpectedBytes) {
    const ReplyCase& c = GetParam();
    StartUp();
    PtyPair pty;
    Form2->COM->SetDeviceName(QString::fromStdString(pty.slavePath()));
    Form2->COM->Open();
    expected_reply = c.expected;
    received_text.clear();
    wait_state = Waiting;
    // A minute is far longer than the test, so no tick can turn Waiting into TimedOut while the
    // reply is being checked.
    Form2->COM_Timer->start(60000);
    QSignalSpy received(Form2->COM, &TVaComm::OnRxChar);

    pty.write(std::string(c.sent));
    // Waits for the reception, not for a state, because in the cases without a match the state
    // does not change.
    ASSERT_TRUE(WaitUntil([&] { return received.count() > 0; }));
    EXPECT_EQ(wait_state, c.matches ? Matched : Waiting);
    EXPECT_EQ(Form2->COM_Timer->isActive(), !c.matches);
    // These variables outlive the test, so they are put back to a state in which nothing is
    // waiting.
    expected_reply.clear();
    wait_state = Matched;
}

// The reply may sit anywhere in the received bytes, but case and length count, and an empty
// expectation matches nothing. The literal is split after \xC0 because the A that follows would
// otherwise be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(Cases, ReplyTable,
                         testing::Values(ReplyCase{"ASK106", "ASK106", true},
                                         ReplyCase{"ASK106", "xx\xC0" "ASK106\r\nyy", true},
                                         ReplyCase{"ASK106", "ask106", false},
                                         ReplyCase{"ASK106", "ASK10", false},
                                         ReplyCase{"", "ASK106", false}));


// The send-and-wait exchange as a whole, the test playing the device: what
// ends it, what cannot, and how long it lasts without an answer.
struct ExchangeCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    const char* before;       // arrives before the call
    const char* first;        // arrives 100 ms into the wait
    const char* second;       // arrives 150 ms later
    const char* expected;
    bool no_answer;           // the result of COMSendWait
};

class ExchangeTable : public WindowsTest, public testing::WithParamInterface<ExchangeCase> {};

// COMSendWait keeps events running while it waits, which lets the timers below play the device
// from the same thread. They are armed before the call, since nothing after it runs until it
// returns.
TEST_P(ExchangeTable, OnlyTheExpectedTextAfterTheWriteEndsTheWait) {
    const ExchangeCase& c = GetParam();
    StartUp();
    PtyPair pty;
    Form2->COM->SetDeviceName(QString::fromStdString(pty.slavePath()));
    Form2->COM->SetBaudrate(br9600);
    Form2->COM->Open();
    if (*c.before) {
        pty.write(std::string(c.before));
        // qSleep processes no events, so the component cannot read the bytes early; they are still
        // queued when the call begins.
        QTest::qSleep(50);  // waiting in the queue, not yet read
    }
    QTimer::singleShot(100, Form2, [&] {
        if (*c.first) pty.write(std::string(c.first));
    });
    QTimer::singleShot(250, Form2, [&] {
        if (*c.second) pty.write(std::string(c.second));
    });

    const char request[] = "PROG";
    QElapsedTimer clock;
    clock.start();
    // Length 4 leaves out the array's closing zero. The 600 ms time-out lies well after the last
    // piece at 250 ms, so a case that times out does so for its content, not for lateness.
    const bool no_answer = Form2->COMSendWait(request, 4, QByteArray(c.expected), 600);
    const qint64 took = clock.elapsed();

    EXPECT_EQ(no_answer, c.no_answer);
    EXPECT_FALSE(Form2->COM_Timer->isActive());
    EXPECT_EQ(wait_state, c.no_answer ? TimedOut : Matched);
    // The limit is 10 ms below the time-out to allow for timer inaccuracy; a matching answer comes
    // at about 100 or 250 ms, far below it.
    if (c.no_answer)
        EXPECT_GE(took, 590);  // the whole time-out
    else
        EXPECT_LT(took, 590);
    // The request went out as it was.
    EXPECT_EQ(pty.readExactly(4), (std::vector<uint8_t>{'P', 'R', 'O', 'G'}));
    // Closes the port while the pseudo-terminal still exists; pty is destroyed at the end of the
    // body.
    Form2->COM->Close();
}

// Pieces received during the wait are joined: "AS" at 100 ms and "K106" at 250 ms match together.
// Bytes queued before the call are dropped, so "ASK" before it and "106" during it do not add up
// to a reply and the wait times out.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExchangeTable,
    testing::Values(ExchangeCase{"Answered", "", "xxASK106\r\n", "", "ASK106", false},
                    ExchangeCase{"SplitOverTwoPieces", "", "AS", "K106\r\n", "ASK106", false},
                    ExchangeCase{"LowerCase", "", "ask106\r\n", "", "ASK106", true},
                    ExchangeCase{"OnlyBeforeTheCall", "ASK106\r\n", "", "", "ASK106", true},
                    ExchangeCase{"HalfBeforeHalfAfter", "ASK", "106\r\n", "", "ASK106", true},
                    ExchangeCase{"EmptyExpectedNeverMatches", "", "ASK106", "", "", true},
                    ExchangeCase{"Silence", "", "", "", "ASK106", true}),
    [](const testing::TestParamInfo<ExchangeCase>& info) { return std::string(info.param.name); });

}  // namespace
