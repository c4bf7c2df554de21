// The serial component over a pseudo-terminal whose master end the test
// holds: opening and its errors, the line settings, queued writes, receive
// events (and their silence while a terminal is attached), and purges.
#include "ui/platform/Errors.h"
#include "ui/platform/TVaComm.h"
#include "ui_test_support.h"

#include "port_reader.h"
#include "pty_pair.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/ioctl.h>
#include <termios.h>

#include <chrono>
#include <thread>

namespace {

QByteArray Bytes(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

// Bytes waiting in the slave's input queue (shared by every descriptor of it).
int QueuedInput(int slave_fd) {
    int n = 0;
    ::ioctl(slave_fd, FIONREAD, &n);
    return n;
}

// Waits for the queue to hold n bytes without running the event loop, so
// that the component cannot read them meanwhile.
bool WaitForQueuedInput(int slave_fd, int n) {
    for (int i = 0; i < 5000; ++i) {
        if (QueuedInput(slave_fd) == n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class CollectingTerminal : public QObject {
public:
    void Attach(TVaComm& comm) {
        comm.AttachTerminal(this, [this](const QByteArray& data) { received += data; });
    }
    QByteArray received;
};

class CommTest : public testing::Test {
protected:
    void SetUp() override { comm.SetDeviceName(Path()); }
    QString Path() const { return QString::fromStdString(pty.slavePath()); }

    // Collects what OnRxChar delivers when the handler reads it.
    void ReadOnEvent() {
        QObject::connect(&comm, &TVaComm::OnRxChar, [this](QObject* sender, int count) {
            EXPECT_EQ(sender, &comm);
            EXPECT_GT(count, 0);
            ++events;
            received += comm.ReadText();
        });
    }

    PtyPair pty;
    TVaComm comm;
    QByteArray received;
    int events = 0;
};

struct OpenFailure {
    const char* name;
    const char* message;  // the whole text: the port's own, as every command has it
};

class CommOpenFailures : public testing::TestWithParam<OpenFailure> {};

TEST_P(CommOpenFailures, ThrowAnErrorNamingTheDevice) {
    TVaComm comm;
    comm.SetDeviceName(QString::fromUtf8(GetParam().name));
    try {
        comm.Open();
        ADD_FAILURE() << "opened " << GetParam().name;
    } catch (const EComError& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8(GetParam().message));
    }
    EXPECT_FALSE(comm.Active());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommOpenFailures,
    testing::Values(OpenFailure{"", "Порт не выбран: выберите порт устройства в списке «COM Порт:» или введите его "
                                    "имя, например ttyACM0."},
                    OpenFailure{"/dev/pelorus-no-such-port",
                                "Порт /dev/pelorus-no-such-port не найден: устройство не подключено. Подключите "
                                "устройство и выберите его порт заново."},
                    OpenFailure{"ttyPelorusMissing", "Порт /dev/ttyPelorusMissing не найден: устройство не "
                                                     "подключено. Подключите устройство и выберите его порт заново."}));

TEST_F(CommTest, ASecondComponentCannotOpenAHeldPort) {
    comm.Open();
    TVaComm other;
    other.SetDeviceName(Path());
    try {
        other.Open();
        ADD_FAILURE() << "both opened the port";
    } catch (const EComError& e) {
        EXPECT_TRUE(e.Message().contains(Path())) << e.what();
        // The holder is named: this very process, through the first component.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("занят другой программой: ")));
        EXPECT_TRUE(e.Message().contains(QStringLiteral("(PID %1)").arg(::getpid()))) << e.what();
    }
    EXPECT_TRUE(comm.Active());
    EXPECT_FALSE(other.Active());

    comm.Close();
    EXPECT_NO_THROW(other.Open());
    EXPECT_TRUE(other.Active());
}

// A program that has the port open without a lock (a script, a terminal
// program that does not lock) is named, in the port's one text.
TEST(CommOpeners, APlainReaderElsewhereIsNamed) {
    PtyPair line(PtyPair::FarEndOnly);
    PortReader reader(line.slavePath(), "plain-reader");
    ASSERT_TRUE(reader.opened());
    TVaComm comm;
    comm.SetDeviceName(QString::fromStdString(line.slavePath()));
    try {
        comm.Open();
        ADD_FAILURE() << "opened a port that another program has open";
    } catch (const EComError& e) {
        EXPECT_EQ(e.Message().toStdString(), "Порт " + line.slavePath() + " занят другой программой: " +
                                                 reader.named() + ". Закройте её и повторите.");
    }
    EXPECT_FALSE(comm.Active());
}

TEST_F(CommTest, TheDeviceNameCannotChangeWhileOpen) {
    comm.Open();
    EXPECT_THROW(comm.SetDeviceName("ttyACM1"), EComError);
    EXPECT_EQ(comm.DeviceName(), Path());
    comm.Close();
    comm.SetDeviceName("ttyACM1");
    EXPECT_EQ(comm.DeviceName(), "ttyACM1");
}

struct LineCase {
    TBaudRate rate;
    speed_t speed;
};

class CommLineSettings : public CommTest, public testing::WithParamInterface<LineCase> {};

TEST_P(CommLineSettings, Are8N1WithoutFlowControl) {
    comm.SetBaudrate(GetParam().rate);
    comm.Open();
    termios t{};
    ASSERT_EQ(tcgetattr(pty.observerFd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), GetParam().speed);
    EXPECT_EQ(cfgetispeed(&t), GetParam().speed);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);  // raw bytes
}

INSTANTIATE_TEST_SUITE_P(Rates, CommLineSettings,
                         testing::Values(LineCase{br9600, B9600}, LineCase{br115200, B115200}));

TEST_F(CommTest, ABaudRateSetWhileOpenAppliesAtOnce) {
    comm.Open();
    comm.SetBaudrate(br9600);
    termios t{};
    ASSERT_EQ(tcgetattr(pty.observerFd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
}

TEST_F(CommTest, WritesGoOutWithoutWaitingForTheEventLoop) {
    comm.Open();
    const char frame[] = {'\xC0', 'P', '\0', '\xDB', '\n', '\r'};
    EXPECT_EQ(comm.WriteBuf(frame, sizeof frame), static_cast<int>(sizeof frame));
    EXPECT_EQ(comm.WriteText("WRUN"), 4);
    // No event processing here: the bytes must already be on the line.
    EXPECT_EQ(Bytes(pty.readExactly(sizeof frame + 4)), QByteArray(frame, sizeof frame) + "WRUN");
}

TEST_F(CommTest, AClosedComponentSendsAndReadsNothing) {
    const char data[] = "TST\r\n";
    EXPECT_EQ(comm.WriteBuf(data, 5), 0);
    EXPECT_EQ(comm.WriteText("WRUN"), 0);
    EXPECT_TRUE(comm.ReadText().isEmpty());
    EXPECT_NO_THROW(comm.PurgeRead());
    EXPECT_NO_THROW(comm.PurgeReadWrite());
    EXPECT_TRUE(pty.readAvailable().empty());
}

TEST_F(CommTest, ReceivedBytesRaiseTheEventAndAreReadWhole) {
    ReadOnEvent();
    comm.Open();
    const QByteArray reply("xx\xC0" "ASK106\x00\xFF", 10);
    pty.write(std::string(reply.constData(), static_cast<size_t>(reply.size())));
    ASSERT_TRUE(WaitUntil([&] { return received.size() >= reply.size(); }));
    EXPECT_EQ(received, reply);
    EXPECT_GE(events, 1);
}

TEST_F(CommTest, AnAttachedTerminalTakesTheBytesAndTheEventStaysSilent) {
    ReadOnEvent();
    comm.Open();
    CollectingTerminal terminal;
    terminal.Attach(comm);
    pty.write(std::string("TST answer\r\n"));
    ASSERT_TRUE(WaitUntil([&] { return terminal.received.size() >= 12; }));
    EXPECT_EQ(terminal.received, "TST answer\r\n");
    EXPECT_EQ(events, 0);
    EXPECT_TRUE(received.isEmpty());

    comm.DetachTerminal();
    pty.write(std::string("ASK106"));
    ASSERT_TRUE(WaitUntil([&] { return received.size() >= 6; }));
    EXPECT_EQ(received, "ASK106");
    EXPECT_EQ(terminal.received, "TST answer\r\n");
}

// A view whose handling fails once: the error is shown where it happened and
// the port goes on delivering.
class FailingOnceTerminal : public QObject {
public:
    void Attach(TVaComm& comm) {
        comm.AttachTerminal(this, [this](const QByteArray& data) {
            if (calls++ == 0)
                throw EComError(QStringLiteral("view failed"));
            received += data;
        });
    }
    int calls = 0;
    QByteArray received;
};

TEST_F(CommTest, AnErrorOfTheAttachedTerminalIsShownAndReceivingGoesOn) {
    MessageRecorder recorder;
    comm.Open();
    FailingOnceTerminal terminal;
    terminal.Attach(comm);
    pty.write(std::string("first"));
    ASSERT_TRUE(WaitUntil([&] { return terminal.calls == 1; }));
    EXPECT_EQ(recorder.errors, QStringList{"view failed"});
    pty.write(std::string("second"));
    ASSERT_TRUE(WaitUntil([&] { return terminal.received.size() >= 6; }));
    EXPECT_EQ(terminal.received, "second");
}

TEST_F(CommTest, PurgeReadDiscardsWhatTheSystemHolds) {
    ReadOnEvent();
    comm.Open();
    pty.write(std::string("boot noise"));
    // Not yet read by the component: the bytes wait in the system's queue.
    ASSERT_TRUE(WaitForQueuedInput(pty.observerFd(), 10));
    comm.PurgeRead();
    EXPECT_EQ(QueuedInput(pty.observerFd()), 0);

    pty.write(std::string("ASK106"));
    ASSERT_TRUE(WaitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, "ASK106");
}

TEST_F(CommTest, PurgeReadDiscardsWhatTheComponentHolds) {
    QSignalSpy arrivals(&comm, &TVaComm::OnRxChar);  // raised, nothing read
    comm.Open();
    pty.write(std::string("stale"));
    ASSERT_TRUE(WaitUntil([&] { return arrivals.count() > 0; }));
    comm.PurgeRead();
    EXPECT_TRUE(comm.ReadText().isEmpty());

    pty.write(std::string("fresh"));
    const int before = static_cast<int>(arrivals.count());
    ASSERT_TRUE(WaitUntil([&] { return arrivals.count() > before; }));
    EXPECT_EQ(comm.ReadText(), "fresh");
}

class CommPurgeWrite : public CommTest, public testing::WithParamInterface<bool> {};

TEST_P(CommPurgeWrite, PurgeReadWriteDropsWhatIsStillQueued) {
    const bool purge = GetParam();
    comm.Open();
    // Far more than the pseudo-terminal buffers: most of it stays queued.
    const QByteArray big(1 << 20, 'x');
    EXPECT_EQ(comm.WriteText(big), big.size());
    if (purge)
        comm.PurgeReadWrite();

    qsizetype arrived = 0;
    auto drained = [&] {
        arrived += static_cast<qsizetype>(pty.readAvailable(std::chrono::milliseconds(20)).size());
        return arrived >= big.size();
    };
    // Keep the event loop going so the component can send what it still has.
    const bool all = WaitUntil(drained, purge ? 1500 : 20000);
    EXPECT_EQ(all, !purge) << arrived << " of " << big.size() << " bytes arrived";
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutPurge, CommPurgeWrite, testing::Bool());

}  // namespace
