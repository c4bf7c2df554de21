// The main window's serial component COM, over QSerialPort.
//
// State: the device name ("ttyACM0" means /dev/ttyACM0, a name beginning with
// "/" is a path), the baud rate (115200 until a flow sets another) and whether
// the port is open. The line is always 8N1 without flow control, DTR and RTS
// off. Open takes the same exclusive flock on the device as the native port
// of link/, so each fails while the other holds the port (also for root).
//
// Writes are queued and return at once; what the system accepts goes out
// immediately, the rest when the event loop runs. Received bytes raise
// OnRxChar on the user-interface thread, unless a terminal view is attached:
// the terminal then gets every received byte and OnRxChar stays silent.
//
// A device that goes away while the port is open (unplugged: the line hangs
// up) closes the port, which would otherwise report errors without end, and
// raises DeviceLost once; Lost() says so until the next Open.
//
// Used by the main window's flows (packaged upload, terminal); lives on the
// user-interface thread.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <functional>

enum TBaudRate : int {
    br110 = 110,
    br300 = 300,
    br600 = 600,
    br1200 = 1200,
    br2400 = 2400,
    br4800 = 4800,
    br9600 = 9600,
    br14400 = 14400,
    br19200 = 19200,
    br38400 = 38400,
    br56000 = 56000,
    br57600 = 57600,
    br115200 = 115200,
};

// What takes the received bytes while a view is attached (the terminal).
using TVaCommReceive = std::function<void(const QByteArray& data)>;

class TVaComm : public QObject {
    Q_OBJECT
public:
    explicit TVaComm(QObject* parent = nullptr);
    ~TVaComm() override;

    QString DeviceName() const { return device_name_; }
    // Throws EComError while the port is open.
    void SetDeviceName(const QString& name);

    TBaudRate Baudrate() const { return baudrate_; }
    // Applies at once when the port is open.
    void SetBaudrate(TBaudRate rate);

    // Opens the device exclusively; does nothing when already open. Throws
    // EComError (its text names the device) when the name is empty, the
    // device does not exist or cannot be opened, or another holds it.
    void Open();
    // Releases the lock and closes; does nothing when closed.
    void Close();
    bool Active() const;
    // The device went away since the last Open (the port is closed then).
    bool Lost() const { return lost_; }

    // Discards what was received and not read yet (nothing when closed).
    void PurgeRead();
    // Also discards what is still waiting to be sent.
    void PurgeReadWrite();

    // Queues count bytes and returns the number queued: count, or 0 while
    // closed (nothing is sent then).
    int WriteBuf(const void* buffer, int count);
    int WriteText(const QByteArray& text);
    // All received bytes waiting now (empty when none), removed from the queue.
    QByteArray ReadText();

    // While a terminal is attached, `receive` gets every received byte;
    // Terminal() is the view it belongs to. The view detaches itself before
    // it is destroyed.
    void AttachTerminal(const QObject* terminal, TVaCommReceive receive);
    void DetachTerminal();
    const QObject* Terminal() const { return terminal_; }

signals:
    // Received bytes are waiting (Count of them).
    void OnRxChar(QObject* Sender, int Count);
    // The device went away; the port has been closed.
    void DeviceLost(QObject* Sender);

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    // Whether the open port's line is hung up or its descriptor dead.
    bool lineGone();
    // `error` is the errno of the failed step, 0 when unknown.
    [[noreturn]] void failOpen(const QString& reason, int error);

    QSerialPort port_;
    QString device_name_ = QStringLiteral("COM%d");
    TBaudRate baudrate_ = br115200;
    const QObject* terminal_ = nullptr;
    TVaCommReceive receive_;
    bool locked_ = false;
    bool lost_ = false;
};
