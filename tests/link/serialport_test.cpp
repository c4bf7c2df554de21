#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "link/serialport.h"
#include "link/serialport_custom_rate.h"
#include "port_reader.h"
#include "pty_pair.h"
#include "stdout_capture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SerialPortTest : public ::testing::Test {
protected:
    void TearDown() override {
        StdoutCapture quiet;
        serialport_disconnect();
    }
    PtyPair pty;
};

TEST_F(SerialPortTest, ConnectSetsRawLineAndOpenTimeout) {
    StdoutCapture out;
    ASSERT_EQ(serialport_connect(pty.slavePath().c_str(), 9600), 1);
    EXPECT_EQ(serialport_is_connected(), 1);
    EXPECT_EQ(serialport_current_timeout(), 2000);
    // A pseudo-terminal has no modem lines and says so once.
    EXPECT_EQ(out.text(), "\tTIOCMBIC call failed\r\n\tsetting serial port timeouts to 2000 ms\r\n");

    termios t{};
    ASSERT_EQ(tcgetattr(pty.observerFd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS | HUPCL), 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

TEST_F(SerialPortTest, RatesFromTheListAndFallback) {
    struct Case {
        int requested;
        int configured;
        bool warned;
    };
    const Case cases[] = {
        {9600, 9600, false},     {14400, 14400, false}, {56000, 56000, false},
        {115200, 115200, false}, {921600, 921600, false}, {74880, 115200, true},
        {0, 115200, true},
    };
    for (const auto& c : cases) {
        StdoutCapture out;
        ASSERT_EQ(serialport_connect(pty.slavePath().c_str(), c.requested), 1);
        EXPECT_EQ(serialport_detail::current_rate(pty.observerFd()), c.configured) << c.requested;
        std::string warning = "warning: unsupported baud rate: " + std::to_string(c.requested) + ", using 115200\r\n";
        EXPECT_EQ(out.text().find(warning) != std::string::npos, c.warned) << out.text();
        serialport_disconnect();
    }
}

TEST_F(SerialPortTest, WriteGoesOutInFullAndEmptyWriteDoesNothing) {
    StdoutCapture out;
    ASSERT_EQ(serialport_connect(pty.slavePath().c_str(), 9600), 1);
    std::vector<unsigned char> data(130);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    EXPECT_EQ(serialport_write_raw(data.data(), 0), 0);
    EXPECT_EQ(serialport_write_raw(data.data(), 130), 130);
    auto seen = pty.readExactly(130);
    EXPECT_EQ(std::vector<unsigned char>(seen.begin(), seen.end()), data);
    EXPECT_TRUE(pty.readAvailable(20ms).empty());
}

TEST_F(SerialPortTest, ReadReturnsWhatCameWithinTheTimeout) {
    ASSERT_EQ(serialport_connect(pty.slavePath().c_str(), 9600), 1);
    StdoutCapture out;
    serialport_apply_timeout(300);

    pty.write(std::string("abc"));
    unsigned char buf[8] = {};
    EXPECT_EQ(serialport_read_raw(buf, 3), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "abc");

    // Bytes arriving in pieces within the time-out make one complete read.
    auto writer = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(50ms);
        pty.write(std::string("12"));
        std::this_thread::sleep_for(50ms);
        pty.write(std::string("345"));
    });
    EXPECT_EQ(serialport_read_raw(buf, 5), 5);
    writer.get();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "12345");

    EXPECT_EQ(out.text(), "\tsetting serial port timeouts to 300 ms\r\n");
}

TEST_F(SerialPortTest, ReadOnSilentLineTimesOutWithShortCount) {
    ASSERT_EQ(serialport_connect(pty.slavePath().c_str(), 9600), 1);
    serialport_apply_timeout(300);
    StdoutCapture out;
    pty.write(std::string("xy"));
    unsigned char buf[5];
    auto start = Clock::now();
    EXPECT_EQ(serialport_read_raw(buf, 5), 2);
    auto elapsed = Clock::now() - start;
    EXPECT_EQ(serialport_read_raw(buf, 4), 0);
    EXPECT_GE(elapsed, 290ms);
    EXPECT_LT(elapsed, 3s);
    EXPECT_EQ(out.text(), "\tread 2, requested 5\r\n\tread 0, requested 4\r\n");
}

TEST_F(SerialPortTest, FlushDiscardsPendingInputAndRestoresTimeout) {
    ASSERT_EQ(serialport_connect(pty.slavePath().c_str(), 9600), 1);
    pty.write(std::string("boot noise"));
    std::this_thread::sleep_for(20ms);
    StdoutCapture out;
    serialport_discard_input();
    EXPECT_EQ(serialport_current_timeout(), 2000);
    EXPECT_EQ(out.text(),
              "\tflush start\r\n"
              "\tsetting serial port timeouts to 1 ms\r\n"
              "\t\tflushed 0 bytes\r\n"
              "\tsetting serial port timeouts to 2000 ms\r\n"
              "\tflush complete\r\n");
    unsigned char buf[1];
    serialport_apply_timeout(50);
    EXPECT_EQ(serialport_read_raw(buf, 1), 0);
}

// Bytes that arrive while the flush runs, after it has discarded what was
// queued, are read and dropped too. The far end fills the line and keeps a
// write waiting, so that the discard itself lets more bytes in. Whether they
// come within the flush's 1 ms quiet window is up to the scheduler, so the
// test tries a few times; a flush that does not drain never passes.
TEST_F(SerialPortTest, FlushDrainsBytesStillArriving) {
    ASSERT_EQ(serialport_connect(pty.slavePath().c_str(), 9600), 1);
    const std::vector<uint8_t> waiting(2048, 'n');
    std::string lastLog;
    bool drainedAll = false;
    for (int attempt = 0; attempt < 20 && !drainedAll; ++attempt) {
        const int flags = fcntl(pty.masterFd(), F_GETFL);
        fcntl(pty.masterFd(), F_SETFL, flags | O_NONBLOCK);
        const std::vector<uint8_t> piece(256, 'q');
        // The kernel moves bytes between its buffers behind our back: full is
        // when writes keep being refused.
        for (int refused = 0; refused < 5;) {
            if (::write(pty.masterFd(), piece.data(), piece.size()) > 0) {
                refused = 0;
            } else {
                ++refused;
                std::this_thread::sleep_for(5ms);
            }
        }
        fcntl(pty.masterFd(), F_SETFL, flags);
        auto writer = std::async(std::launch::async, [&] { pty.write(waiting); });
        std::this_thread::sleep_for(20ms);
        if (writer.wait_for(0ms) == std::future_status::ready) continue;  // not full after all

        StdoutCapture out;
        serialport_discard_input();
        ASSERT_EQ(writer.wait_for(2s), std::future_status::ready);
        writer.get();
        lastLog = out.text();
        ASSERT_EQ(lastLog.rfind("\tflush start\r\n\tsetting serial port timeouts to 1 ms\r\n", 0), 0u) << lastLog;
        ASSERT_NE(lastLog.find("\t\tflushed 0 bytes\r\n\tsetting serial port timeouts to 2000 ms\r\n\tflush complete\r\n"),
                  std::string::npos)
            << lastLog;
        size_t drained = 0;
        for (size_t at = lastLog.find("\t\tflushed "); at != std::string::npos;
             at = lastLog.find("\t\tflushed ", at + 1))
            drained += std::stoul(lastLog.substr(at + 10));
        unsigned char buf[512];
        serialport_apply_timeout(50);
        const int left = serialport_read_raw(buf, 1);
        drainedAll = drained == waiting.size() && left == 0;
        // Whatever came late is read now, so the next try starts empty.
        while (serialport_read_raw(buf, sizeof buf) > 0) {
        }
        serialport_apply_timeout(2000);
    }
    EXPECT_TRUE(drainedAll) << "the last flush logged:\n" << lastLog;
}

TEST(SerialPortNoPort, FlushAndDisconnectWithoutPortAreSilent) {
    StdoutCapture out;
    serialport_discard_input();
    serialport_wait_output();
    EXPECT_EQ(serialport_disconnect(), 0);
    EXPECT_EQ(out.text(), "");
}

TEST(SerialPortNoPort, FailedOpenLeavesHarmlessState) {
    std::string longName = "/dev/" + std::string(300, 'x');
    struct Case {
        std::string name;
    };
    const Case cases[] = {{""}, {"ttyNoSuchPort9"}, {longName}};
    for (const auto& c : cases) {
        StdoutCapture out;
        EXPECT_EQ(serialport_connect(c.name.c_str(), 9600), 0);
        EXPECT_EQ(out.text(), "error: Failed to open " + c.name + "\r\n");
        EXPECT_EQ(serialport_is_connected(), 0);
        unsigned char buf[2] = {1, 2};
        EXPECT_EQ(serialport_write_raw(buf, 2), 0);
        EXPECT_EQ(serialport_read_raw(buf, 2), 0);
        EXPECT_EQ(serialport_disconnect(), 0);
    }
}

TEST_F(SerialPortTest, ReconnectWhileConnectedDoesNotLeakADescriptor) {
    StdoutCapture out;
    auto countFds = [] {
        int n = 0;
        for (int fd = 0; fd < 1024; ++fd)
            if (fcntl(fd, F_GETFD) != -1) ++n;
        return n;
    };
    ASSERT_EQ(serialport_connect(pty.slavePath().c_str(), 9600), 1);
    int before = countFds();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(serialport_connect(pty.slavePath().c_str(), 9600), 1);
    EXPECT_EQ(countFds(), before);
}

// The error a normal user's open of `path` meets, 0 when it opens; for a
// root run, which the terminal's exclusive mode does not stop.
int openErrorAsNormalUser(const std::string& path) {
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) return -1;
    ::chmod(path.c_str(), 0666);  // reachable at all for the unprivileged child
    int result[2];
    if (pipe(result) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        int error = -1;
        if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0) {
            int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            error = fd >= 0 ? 0 : errno;
        }
        (void)!write(result[1], &error, sizeof error);
        _exit(0);
    }
    int error = -1;
    if (child > 0) {
        (void)!read(result[0], &error, sizeof error);
        waitpid(child, nullptr, 0);
    }
    close(result[0]);
    close(result[1]);
    ::chmod(path.c_str(), before.st_mode & 07777);
    return error;
}

// Whoever holds the port first keeps it: a second open of the same device,
// from this process or another, fails while the first holds the lock.
TEST_F(SerialPortTest, PortIsExclusiveAgainstOtherOpens) {
    // Another process takes the port here: nobody else may have it open.
    PtyPair line(PtyPair::FarEndOnly);
    StdoutCapture out;
    ASSERT_EQ(serialport_connect(line.slavePath().c_str(), 9600), 1);

    int other = open(line.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const int openError = errno;
    if (geteuid() == 0) {
        // Root passes the terminal's exclusive mode; the lock still keeps it out.
        ASSERT_GE(other, 0);
        EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
        close(other);
        // Anyone else is refused at the open itself.
        EXPECT_EQ(openErrorAsNormalUser(line.slavePath()), EBUSY);
    } else {
        EXPECT_LT(other, 0);
        EXPECT_EQ(openError, EBUSY);
        if (other >= 0) close(other);
    }

    serialport_disconnect();
    // Released: the exclusive mode went with it, for every user.
    if (geteuid() == 0) {
        EXPECT_EQ(openErrorAsNormalUser(line.slavePath()), 0);
    }

    // Another process holds the port: our open fails.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        prctl(PR_SET_NAME, "port-holder");
        char c = serialport_connect(line.slavePath().c_str(), 9600) ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(done[0], &c, 1);
        // TIOCEXCL would outlive this descriptor while anyone kept the
        // terminal open; releasing it lets a normal user open it again.
        serialport_disconnect();
        _exit(0);
    }
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    out.text();
    {
        StdoutCapture log;
        EXPECT_EQ(serialport_connect(line.slavePath().c_str(), 9600), 0);
        EXPECT_EQ(log.text(), "error: Failed to open " + line.slavePath() + "\r\n");
        // The user learns who holds it, as fuser would tell.
        EXPECT_EQ(serialport_open_failure_text(), "Порт " + line.slavePath() + " занят другой программой: port-holder (PID " +
                                                      std::to_string(child) + "). Закройте её и повторите.");
    }
    (void)!write(done[1], "x", 1);
    int status = 0;
    waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);

    // Released by the other process's exit: ours again.
    ASSERT_EQ(serialport_connect(line.slavePath().c_str(), 9600), 1);
    EXPECT_EQ(serialport_open_failure_text(), "");
    serialport_disconnect();
    int again = open(line.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(again, 0);
    EXPECT_EQ(flock(again, LOCK_EX | LOCK_NB), 0);

    out.text();
    StdoutCapture log;
    EXPECT_EQ(serialport_connect(line.slavePath().c_str(), 9600), 0);
    EXPECT_EQ(log.text(), "error: Failed to open " + line.slavePath() + "\r\n");
    close(again);
}

// A reader that neither locks the port nor asks for exclusive use (a script,
// a terminal program without locking) still shares the line's bytes: the
// port is refused before anything goes out, naming it; this process's own
// descriptors on the port do not count.
TEST(SerialPortOpeners, APlainReaderElsewhereIsNamedAndNothingIsSent) {
    PtyPair line(PtyPair::FarEndOnly);
    {
        PortReader reader(line.slavePath(), "plain-reader");
        ASSERT_TRUE(reader.opened());
        StdoutCapture log;
        EXPECT_EQ(serialport_connect(line.slavePath().c_str(), 9600), 0);
        EXPECT_EQ(log.text(), "error: Failed to open " + line.slavePath() + "\r\n");
        EXPECT_EQ(serialport_open_failure_text(),
                  "Порт " + line.slavePath() + " занят другой программой: " + reader.named() + ". Закройте её и повторите.");
        unsigned char bytes[4] = {'W', 'P', 'R', 'G'};
        serialport_write_raw(bytes, 4);
    }
    EXPECT_TRUE(line.readAvailable(100ms).empty());

    // Gone: ours, also while this process has a descriptor of its own on it.
    const int own = open(line.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(own, 0);
    StdoutCapture quiet;
    EXPECT_EQ(serialport_connect(line.slavePath().c_str(), 9600), 1);
    EXPECT_EQ(serialport_open_failure_text(), "");
    serialport_disconnect();
    close(own);
}

// Only a terminal device is a port: anything else is refused with the usual
// log line, before anything is written to it, and the user is told why.
TEST(SerialPortNoPort, WhatIsNoTerminalIsRefusedUntouched) {
    char dir_template[] = "/tmp/pelorus-notaport-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const std::string file = dir + "/fw.log", folder = dir + "/ttyACM0";
    std::ofstream(file) << "keep me";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const struct {
        std::string port;
        std::string reason;
    } cases[] = {
        {file, file + " не последовательный порт. Выберите порт устройства."},
        {folder, folder + " не последовательный порт. Выберите порт устройства."},
        {"/dev/null", "/dev/null не последовательный порт. Выберите порт устройства."},
        {"ttyNoSuchPort9",
         "Порт /dev/ttyNoSuchPort9 не найден: устройство не подключено. Подключите устройство и выберите его порт "
         "заново."},
    };
    for (const auto& c : cases) {
        StdoutCapture out;
        EXPECT_EQ(serialport_connect(c.port.c_str(), 9600), 0);
        EXPECT_EQ(out.text(), "error: Failed to open " + c.port + "\r\n");
        EXPECT_EQ(serialport_open_failure_text(), c.reason);
        unsigned char bytes[4] = {'W', 'P', 'R', 'G'};
        serialport_write_raw(bytes, 4);
        EXPECT_EQ(serialport_disconnect(), 0);
    }
    std::ifstream in(file);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "keep me");
    unlink(file.c_str());
    rmdir(folder.c_str());
    rmdir(dir.c_str());
}

TEST(SerialPortNaming, NameOrPath) {
    EXPECT_EQ(serialport_device_path("ttyACM0"), "/dev/ttyACM0");
    EXPECT_EQ(serialport_device_path("/dev/pts/3"), "/dev/pts/3");
}

}  // namespace

// What was written before the port closes reaches the far end even when the
// far end has not read it yet: the closing "WRUN" of an update must not be
// lost to the purge on disconnect. Enough bytes that the far end's input
// cannot take them all before the close.
TEST_F(SerialPortTest, DisconnectKeepsWhatTheFarEndHasNotReadYet) {
    StdoutCapture out;
    ASSERT_EQ(serialport_connect(pty.slavePath().c_str(), 921600), 1);
    std::vector<unsigned char> data(12000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i % 251);
    ASSERT_EQ(serialport_write_raw(data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
    ASSERT_EQ(serialport_disconnect(), 1);
    auto seen = pty.readExactly(data.size());
    EXPECT_EQ(seen, std::vector<uint8_t>(data.begin(), data.end()));
}
