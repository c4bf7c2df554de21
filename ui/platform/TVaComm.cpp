#include "ui/platform/TVaComm.h"

#include "ui/platform/Errors.h"
#include "ui/platform/Guarded.h"

#include "link/log_record.h"
#include "link/port_open_failure.h"
#include "link/serialport.h"

#include <poll.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

TVaComm::TVaComm(QObject* parent) : QObject(parent) {
    connect(&port_, &QSerialPort::readyRead, this, &TVaComm::onReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &TVaComm::onError);
}

TVaComm::~TVaComm() {
    Close();
}

void TVaComm::SetDeviceName(const QString& name) {
    if (Active())
        throw EComError(QStringLiteral("Cannot change the device name of the open port %1").arg(device_name_));
    device_name_ = name;
}

void TVaComm::SetBaudrate(TBaudRate rate) {
    baudrate_ = rate;
    if (Active())
        port_.setBaudRate(rate);
}

void TVaComm::failOpen(const QString& reason, int error) {
    // The one text a port that did not open has everywhere: it names the
    // port, says why and what to do.
    PortOpenFailure failure = diagnose_port_open(serialport_device_path(device_name_.toStdString()), error);
    if (failure.problem == PortOpenProblem::Other && failure.error_text.empty())
        failure.error_text = reason.toStdString();
    throw EComError(QString::fromStdString(describe_port_open_failure(failure)));
}

void TVaComm::Open() {
    if (Active())
        return;
    if (device_name_.isEmpty())
        throw EComError(QString::fromStdString(no_port_chosen_text()));

    log_record_port(device_name_.toStdString());
    port_.setPortName(device_name_);
    port_.setBaudRate(baudrate_);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    lost_ = false;
    if (!port_.open(QIODevice::ReadWrite)) {
        const QString reason = port_.errorString();
        port_.clearError();
        // QSerialPort keeps the errno to itself; the diagnosis looks at the path.
        failOpen(reason, 0);
    }
    // QSerialPort's own lock file does not stop the native port of link/,
    // and TIOCEXCL does not stop root: the flock on the device does both.
    if (::flock(static_cast<int>(port_.handle()), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        port_.close();
        failOpen(QString::fromLocal8Bit(std::strerror(error)), error);
    }
    locked_ = true;
    // Whoever opens it from now on is kept out; a program that had it open
    // before without a lock would share the line's bytes.
    const std::string path = serialport_device_path(device_name_.toStdString());
    if (std::vector<PortHolder> others = other_port_openers(path); !others.empty()) {
        Close();
        throw EComError(QString::fromStdString(
            describe_port_open_failure({PortOpenProblem::Busy, path, "", std::move(others)})));
    }
    // A pseudo-terminal refuses modem-line requests; the line is usable anyway.
    port_.setDataTerminalReady(false);
    port_.setRequestToSend(false);
    port_.clearError();
}

void TVaComm::Close() {
    if (!port_.isOpen())
        return;
    if (locked_) {
        ::flock(static_cast<int>(port_.handle()), LOCK_UN);
        locked_ = false;
    }
    port_.close();
}

bool TVaComm::Active() const {
    return port_.isOpen();
}

void TVaComm::PurgeRead() {
    if (Active())
        port_.clear(QSerialPort::Input);
}

void TVaComm::PurgeReadWrite() {
    if (Active())
        port_.clear(QSerialPort::AllDirections);
}

int TVaComm::WriteBuf(const void* buffer, int count) {
    if (!Active() || count <= 0)
        return 0;
    const qint64 queued = port_.write(static_cast<const char*>(buffer), count);
    // Hand to the system what it takes now rather than at the next event
    // loop pass: the callers may block the user-interface thread after.
    port_.flush();
    return queued < 0 ? 0 : static_cast<int>(queued);
}

int TVaComm::WriteText(const QByteArray& text) {
    return WriteBuf(text.constData(), static_cast<int>(text.size()));
}

QByteArray TVaComm::ReadText() {
    return Active() ? port_.readAll() : QByteArray();
}

void TVaComm::AttachTerminal(const QObject* terminal, TVaCommReceive receive) {
    terminal_ = terminal;
    receive_ = std::move(receive);
}

void TVaComm::DetachTerminal() {
    terminal_ = nullptr;
    receive_ = nullptr;
}

void TVaComm::onReadyRead() {
    if (terminal_ && receive_) {
        // Inside QSerialPort's signal: an error of the view must not unwind
        // through it, or the port's read notification stays switched off.
        const QByteArray data = port_.readAll();
        // A copy: the view may detach itself while it handles the bytes.
        const TVaCommReceive receive = receive_;
        Guarded([&] { receive(data); });
        return;
    }
    const qint64 waiting = port_.bytesAvailable();
    if (waiting > 0)
        emit OnRxChar(this, static_cast<int>(waiting));
}

bool TVaComm::lineGone() {
    pollfd p{static_cast<int>(port_.handle()), POLLIN | POLLOUT, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void TVaComm::onError(QSerialPort::SerialPortError error) {
    // The device went away (unplugged, the far end of a pseudo-terminal
    // closed). QSerialPort reports a hung-up line as a read error at every
    // pass of the event loop: release the port rather than spin on it.
    if (lost_ || !port_.isOpen())
        return;
    const bool gone = error == QSerialPort::ResourceError ||
                      ((error == QSerialPort::ReadError || error == QSerialPort::WriteError) && lineGone());
    if (!gone)
        return;
    lost_ = true;
    // Closed after QSerialPort's own handler has returned; whoever listens
    // hears of it with the port closed.
    QMetaObject::invokeMethod(
        this,
        [this] {
            Close();
            emit DeviceLost(this);
        },
        Qt::QueuedConnection);
}
