// The main window's send-and-wait exchange over COM, as the packaged upload
// and the settings readout use it: the request written, then the event loop
// run until the expected text has come (COMRxChar) or the time-out has
// passed (COM_TimerTimer), or the device went away.
#include "ui/MainForm.h"

#include "ui/platform/TVaComm.h"

#include <QEventLoop>
#include <QTimer>

WaitState wait_state = Matched;
QByteArray expected_reply;
QByteArray received_text;

bool TForm2::COMSendWait(const void* data, int count, QByteArray expected, int timeout) {
    // The time-out counts from before the write.
    COM_Timer->setInterval(timeout);
    COM_Timer->start();
    received_text.clear();
    expected_reply = expected;
    // What came before the write cannot be the reply. No second purge after
    // the write: the original component handed the bytes to a writer thread,
    // so a purge right after the call still came before they were on the
    // line; ours writes at once, and a purge then could discard a quick reply.
    COM->PurgeRead();
    if (count != 0)
        COM->WriteBuf(data, count);
    // A device that went away before this exchange began answers nothing.
    if (COM->Lost()) {
        COM_Timer->stop();
        wait_state = TimedOut;
        return true;
    }
    wait_state = Waiting;

    QEventLoop loop;
    wait_loop_ = &loop;
    loop.exec();
    wait_loop_ = nullptr;
    if (wait_state == Waiting) {
        // The loop was ended from outside (the program is quitting): no reply.
        COM_Timer->stop();
        wait_state = TimedOut;
    }
    return wait_state != Matched;
}

void TForm2::endWait() {
    if (wait_loop_)
        wait_loop_->quit();
}

void TForm2::COMRxChar(QObject* /*Sender*/, int /*Count*/) {
    // Outside an exchange only the latest piece is kept.
    if (wait_state != Waiting)
        received_text.clear();
    received_text += COM->ReadText();
    if (!expected_reply.isEmpty() && received_text.contains(expected_reply)) {
        wait_state = Matched;
        COM_Timer->stop();
        endWait();
    }
}

void TForm2::COM_TimerTimer(QObject* /*Sender*/) {
    wait_state = TimedOut;
    COM_Timer->stop();
    endWait();
}
