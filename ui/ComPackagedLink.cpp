/*
 * Carries out the packaged upload's serial steps on the window's own port component, passing most
 * calls straight on and turning a failed open into a stored text.
 */
#include "ui/ComPackagedLink.h"

#include "ui/platform/Errors.h"
#include "ui/platform/TVaComm.h"

#include "link/port_lost.h"

#include <QEventLoop>
#include <QTimer>

bool ComPackagedLink::isOpen() {
    return com_.Active();
}

void ComPackagedLink::close() {
    com_.Close();
}

void ComPackagedLink::setBaudrate(int rate) {
    com_.SetBaudrate(static_cast<TBaudRate>(rate));
}

bool ComPackagedLink::open() {
    try {
        com_.Open();
        // A success drops the reason of an earlier refusal, so openFailure() speaks of the last
        // attempt.
        open_failure_.clear();
        return true;
    } catch (const EComError& error) {
        // The component's error names the port and says why.
        open_failure_ = error.what();
        return false;
    }
}

void ComPackagedLink::purgeReadWrite() {
    com_.PurgeReadWrite();
}

bool ComPackagedLink::sendWait(const uint8_t* data, size_t count, const std::string& expected, int timeout_ms) {
    // The result passes unchanged: true means that the expected reply did not come.
    return send_wait_(data, static_cast<int>(count), QByteArray::fromStdString(expected), timeout_ms);
}

void ComPackagedLink::pause(int ms) {
    PauseWithEvents(ms);
}

std::string ComPackagedLink::portName() {
    return com_.DeviceName().toStdString();
}

std::string ComPackagedLink::deviceLostText() {
    return com_.Lost() ? describe_port_lost(portName()) : std::string();
}

void PauseWithEvents(int ms) {
    // Other events are handled during the wait, so the caller's state may have changed when this
    // returns.
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
