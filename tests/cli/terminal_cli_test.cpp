// pelorus-wifi terminal as a user or a bench script runs it, against the
// simulated device: the self-test's verdict (and its failure on a silent
// device), the device's bytes on standard output and in the capture, input
// from a pipe and from a terminal with every line end sent as CR LF, the
// keys and signals that end a session, and the console put back afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli_run.h"
#include "pty_pair.h"
#include "sim/device.h"

namespace {

using namespace std::chrono_literals;

// The module's reply to one TST request. The 14 bytes of kGreeting below carry two such requests,
// so a session with no further input shows this line twice, and each TST sent by a test adds one
// more.
const std::string kAnswerLine = "TST OK\r\n";
const std::string kGreeting = "WRUNTST\r\nTST\r\n";
const std::string kPassed = "Самопроверка модуля пройдена";
const std::string kFailed = "Модуль не ответил на самопроверку";

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string Repeat(const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

// Counts occurrences that do not overlap, since each search resumes after the whole match. `part`
// must not be empty: the search would then stay at one position and never end.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Stops the device in the destructor, so a test that leaves early through a failed ASSERT still
// shuts it down. Tests declare it before the CliProcess, which is therefore destroyed first.
class Simulator {
public:
    Simulator() { device.start(); }
    ~Simulator() { device.stop(); }
    sim::Device device;
};

// Standard input from a pipe: `text`, then its end unless kept open.
class InputPipe {
public:
    // The whole text is written before any reader exists, so it has to fit in the pipe's buffer; a
    // longer one would block here for good.
    explicit InputPipe(const std::string& text, bool keep_open = false) {
        if (pipe(fds_) != 0) throw std::runtime_error("pipe");
        if (write(fds_[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("write");
        // With the last write end closed, the reader gets the text and then end of file.
        if (!keep_open) closeWriteEnd();
    }
    ~InputPipe() {
        close(fds_[0]);
        closeWriteEnd();
    }
    int readEnd() const { return fds_[0]; }
    void closeWriteEnd() {
        if (fds_[1] >= 0) close(fds_[1]);
        // The destructor calls this again after the constructor may have closed the end; -1 keeps
        // a descriptor number that has since been reused from being closed.
        fds_[1] = -1;
    }

private:
    int fds_[2] = {-1, -1};
};

TEST(TerminalCommand, SelfTestPassesWhenTheModuleAnswersAndCapturesWhatCame) {
    Simulator sim;
    char dir[] = "/tmp/pelorus-capture-XXXXXX";
    // mkdtemp replaces the X's in place, which is why `dir` is a writable array and `capture` is
    // built only after this call.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string capture = std::string(dir) + "/diag.txt";

    CliRun run = runCli({"terminal", "--port", sim.device.slavePath(), "--self-test", "--capture", capture});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Repeat(kAnswerLine, 2));
    EXPECT_NE(run.err.find(kPassed), std::string::npos) << run.err;
    EXPECT_EQ(Text(sim.device.received()), kGreeting);
    std::ifstream in(capture, std::ios::binary);
    std::stringstream captured;
    captured << in.rdbuf();
    EXPECT_EQ(captured.str(), run.out);
    // The file goes first because rmdir removes only an empty directory.
    unlink(capture.c_str());
    rmdir(dir);
}

TEST(TerminalCommand, SelfTestFailsWithoutTheExpectedAnswer) {
    {
        PtyPair silent(PtyPair::FarEndOnly);
        CliRun run = runCli({"terminal", "--port", silent.slavePath(), "--self-test"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(kFailed), std::string::npos) << run.err;
        EXPECT_EQ(Text(silent.readAvailable()), kGreeting) << "the silent device was greeted all the same";
    }
    {
        Simulator sim;
        CliRun run = runCli({"terminal", "--port", sim.device.slavePath(), "--self-test", "--expect", "HELLO"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, Repeat(kAnswerLine, 2)) << "what came is shown all the same";
        // It did answer: what, rather than that it did not.
        EXPECT_EQ(run.err, "Самопроверка не пройдена: модуль ответил «TST OK», а ожидался ответ «HELLO»\n");
    }
}

TEST(TerminalCommand, PipedInputReachesTheDeviceWithEveryLineEndAsCrLf) {
    Simulator sim;
    // One line end of each kind: LF, CR LF, and a lone CR as the very last byte, where no
    // following byte can tell whether an LF belongs to it.
    InputPipe input("TST\nfoo\r\nbar\r");
    CliSetup setup;
    setup.stdin_fd = input.readEnd();
    CliRun run = runCli({"terminal", "--port", sim.device.slavePath()}, setup);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string line = Text(sim.device.received());
    EXPECT_NE(line.find("TST\r\nfoo\r\nbar\r\n"), std::string::npos) << line;
    EXPECT_EQ(Count(line, "WRUN"), 1u) << line;
    // 14 bytes of greeting and 15 of input, 29 in all: three words of 3 letters, each with CR LF.
    // A CR LF sent as two line ends would still contain some of the text but make the total
    // larger.
    EXPECT_EQ(line.size(), kGreeting.size() + 15) << line;
    EXPECT_EQ(run.out, Repeat(kAnswerLine, 3)) << "two greetings and the piped request";
}

TEST(TerminalCommand, OnATerminalKeysGoAsTypedAndCtrlBracketEndsTheSessionRestoringTheConsole) {
    Simulator sim;
    PtyPair console;  // the user's terminal: the command's input is its slave
    termios cooked{};
    ASSERT_EQ(tcgetattr(console.observerFd(), &cooked), 0);
    // Sets line mode, echo and signal keys explicitly, so the check at the end compares with a
    // known state. The settings belong to the terminal, not to a descriptor, so the command sees
    // them too.
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_iflag |= ICRNL;
    ASSERT_EQ(tcsetattr(console.observerFd(), TCSANOW, &cooked), 0);

    CliSetup setup;
    setup.stdin_fd = console.observerFd();
    CliProcess process({"terminal", "--port", sim.device.slavePath()}, setup);
    ASSERT_TRUE(sim.device.waitUntil([&] { return Text(sim.device.received()) == kGreeting; }, 5000ms));
    // Key by key: no line is waited for, nothing is echoed.
    console.write(std::string("TST"));
    // No line end has been typed yet: were the terminal still in line mode, these three bytes
    // would stay in its buffer and the wait would time out.
    ASSERT_TRUE(sim.device.waitUntil([&] { return Text(sim.device.received()) == kGreeting + "TST"; }, 5000ms))
        << Text(sim.device.received());
    console.write(std::string("\r"));  // Enter on a terminal sends CR
    ASSERT_TRUE(sim.device.waitUntil([&] { return Text(sim.device.received()) == kGreeting + "TST\r\n"; }, 5000ms))
        << Text(sim.device.received());
    // Ctrl-] as a terminal sends it: the code of ], 0x5D, with only its low five bits kept, is
    // 0x1D.
    console.write(std::string("\x1d"));
    CliRun run = process.waitAtMost(5000ms);
    EXPECT_EQ(Text(console.readAvailable()), "") << "no echo";

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Repeat(kAnswerLine, 3));
    EXPECT_NE(run.err.find("Ctrl-]"), std::string::npos) << "the quit key is told: " << run.err;
    termios after{};
    ASSERT_EQ(tcgetattr(console.observerFd(), &after), 0);
    // Masked to the three flags set above, so other local flags do not matter; all three must be
    // on again.
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), static_cast<tcflag_t>(ICANON | ECHO | ISIG));
    EXPECT_EQ(after.c_iflag & ICRNL, static_cast<tcflag_t>(ICRNL));
}

TEST(TerminalCommand, SigtermEndsASessionWhoseInputStaysOpen) {
    Simulator sim;
    // An open write end means no end of file ever comes, so the session cannot end through its
    // input and the signal is what ends it.
    InputPipe input("", /*keep_open=*/true);
    CliSetup setup;
    setup.stdin_fd = input.readEnd();
    CliProcess process({"terminal", "--port", sim.device.slavePath()}, setup);
    ASSERT_TRUE(sim.device.waitUntil([&] { return Text(sim.device.received()) == kGreeting; }, 5000ms));
    // The wait above shows only that the device has the greeting. Its two answers still have to
    // travel back and be printed, and the output check below needs both.
    std::this_thread::sleep_for(200ms);
    kill(process.pid(), SIGTERM);
    CliRun run = process.waitAtMost(5000ms);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Repeat(kAnswerLine, 2));
}

TEST(TerminalCommand, WrongUsageAndAPortThatCannotBeOpened) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // a part of standard error
    };
    // Status 2 is for arguments refused as wrong usage, 1 for a well-formed command that fails
    // when run. The last case has valid arguments and gets as far as the missing port.
    const Case cases[] = {
        {{"terminal", "--self-test"}, 2, "--port"},
        {{"terminal", "--port", "ttyACM0", "--baud", "57600"}, 2, "57600"},
        {{"terminal", "--port", "ttyACM0", "--expect", "OK"}, 2, "--self-test"},
        {{"terminal", "--port", "/dev/pelorus-no-such-port", "--self-test"}, 1,
         "Порт /dev/pelorus-no-such-port не найден: устройство не подключено. Подключите устройство и выберите его "
         "порт заново.\n"},
    };
    for (const Case& c : cases) {
        // Labels a failure with the last argument, such as 57600. The first and last cases both
        // end in --self-test, so there the expected status tells them apart.
        SCOPED_TRACE(c.args.back());
        CliRun run = runCli(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
}

}  // namespace
