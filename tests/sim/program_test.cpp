// pelorus-sim as a program: the path on its first line, a client speaking the
// protocol gets every answer it relies on, and on SIGTERM or SIGINT it saves
// its files and exits 0.
#include "sim/protocol.h"
#include "tool_side.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

// Runs the simulator as a child process and uses it as a client would. SimProcess starts it and
// reads the terminal's path from its standard output; ToolSide opens that path and exchanges
// bytes. A test then ends the child with stop, or awaits its own end with wait, and only after
// that reads the saved files. The environment declared here is handed on to the child.
extern char** environ;

namespace {

// Owns the child and the read end of its output pipe. pid_ is positive only while there is a child
// to wait for.
class SimProcess {
public:
    explicit SimProcess(std::vector<std::string> args) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Only standard output goes into the pipe; standard error stays that of the test run.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        args.insert(args.begin(), PELORUS_SIM_PROGRAM);
        std::vector<char*> argv;
        // argv points into the strings of args, so args must not change between here and the
        // spawn.
        for (std::string& a : args) argv.push_back(a.data());
        // posix_spawn finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, PELORUS_SIM_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        stdout_ = ::fdopen(out[0], "r");
    }
    ~SimProcess() {
        // True when a test ended early or never stopped the child. It is then killed and waited
        // for, so that neither a running process nor a zombie stays behind.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (stdout_) std::fclose(stdout_);
    }

    // Blocks until the child prints a line or its output ends, so it also waits for the start-up.
    // Returns an empty string when the output ends without a line.
    std::string firstLine() {
        char line[256] = {};
        if (!std::fgets(line, sizeof line, stdout_)) return {};
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    // Reads to the end of the output, which comes once no process holds the write end. The
    // constructor closed this side's copy, so the child's exit is enough; call it after stop or
    // wait.
    std::string restOfOutput() {
        std::string s;
        int c;
        while ((c = std::fgetc(stdout_)) != EOF) s.push_back(static_cast<char>(c));
        return s;
    }
    // The exit status after `signal`, or -1 when it did not exit normally.
    int stop(int signal) {
        ::kill(pid_, signal);
        return wait();
    }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // The process id may be reused once the child is waited for, so the destructor must not
        // signal it.
        pid_ = -1;
        // A child that dies of the signal instead of handling it gives -1, which fails a test that
        // expects 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    FILE* stdout_ = nullptr;
};

// A file that cannot be opened reads as empty and so shows up as a wrong size or content.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The process id keeps test runs that share a temporary directory apart.
std::string tempPath(const char* name) { return ::testing::TempDir() + "pelorus-sim-" + name + "-" + std::to_string(::getpid()); }

TEST(Program, ServesEveryExchangeTheToolReliesOnAndSavesItsFiles) {
    const std::string flash_file = tempPath("flash"), packages_file = tempPath("packages");
    const std::string settings = R"({"ssid":"home","channel":6})";
    SimProcess sim({"--settings", settings, "--save-flash", flash_file, "--save-packages", packages_file});
    const std::string path = sim.firstLine();
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

    Bytes image(3000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 1);
    {
        ToolSide tool(path);
        tool.write("WPRG");
        tool.readAvailable(milliseconds(150));
        // Clears the line so that the first frame read below is a sync answer.
        tool.discardInput();
        tool.write(requestFrame(sim::LOADER_SYNC, syncPayload(), xorChecksum(syncPayload())));
        // All eight answers have to be read, or a leftover one would be taken for the answer to
        // the flash begin.
        for (int i = 0; i < 8; ++i) {
            std::optional<Bytes> frame = tool.readFrame();
            ASSERT_TRUE(frame) << "sync answer " << i;
            EXPECT_EQ(parseResponse(*frame)->value, 0x20120707u);
        }
        tool.write(requestFrame(sim::FLASH_DOWNLOAD_BEGIN, words({0x1000, 3, 1024, 0x1000}), 0));
        ASSERT_TRUE(tool.readFrame());
        for (uint32_t seq = 0; seq < 3; ++seq) {
            Bytes data(1024, 0xFF);
            // The last block is short: for seq 2 bytes 2048 to 2999 are copied, 952 in all, and
            // the other 72 stay 0xFF as padding.
            std::copy(image.begin() + seq * 1024, image.begin() + std::min<size_t>(image.size(), (seq + 1) * 1024), data.begin());
            tool.write(requestFrame(sim::FLASH_DOWNLOAD_DATA, blockPayload(seq, data), xorChecksum(data)));
            std::optional<Bytes> frame = tool.readFrame();
            ASSERT_TRUE(frame);
            EXPECT_EQ(parseResponse(*frame)->data, (Bytes{0, 0}));
        }
        // The settings readout closes and opens the port between its steps.
    }
    {
        ToolSide tool(path);
        // No new WPRG or sync is sent, so the loader must have stayed synchronised while the port
        // was closed.
        tool.write(requestFrame(sim::RAM_DOWNLOAD_BEGIN, words({68, 1, 68, 0x40100000}), 0));
        ASSERT_TRUE(tool.readFrame());
        tool.write(requestFrame(sim::RAM_DOWNLOAD_DATA, blockPayload(0, settingsReaderProgram()), xorChecksum(settingsReaderProgram())));
        ASSERT_TRUE(tool.readFrame());
        // The entry lies 0x18, or 24, bytes into the 68-byte program loaded at 0x40100000.
        tool.write(requestFrame(sim::RAM_DOWNLOAD_FINISH, words({0, 0x40100018}), 0));
        ASSERT_TRUE(tool.readFrame());
        // The 1024 bytes of the sector between two 0xC0 bytes, which is why the settings start at
        // index 1.
        const Bytes reply = tool.readExactly(1026);
        ASSERT_EQ(reply.size(), 1026u);
        EXPECT_EQ(std::string(reply.begin() + 1, reply.begin() + 1 + settings.size()), settings);
        EXPECT_EQ(reply[1 + settings.size()], 0);

        // The module hangs once the reader has replied; WRUN restarts it.
        tool.write("WRUN");
        tool.write("TST\r\n");
        EXPECT_EQ(tool.readExactly(8), text("TST OK\r\n"));
        tool.write(text("PROG\xC0"));
        EXPECT_EQ(tool.readExactly(8), text("ASK106\r\n"));
        // 0x11 travels as it is, but is also XON, which a terminal with software flow control
        // would swallow; 0xC0 has to be escaped in every place.
        for (uint8_t k : {0x11, 0xC0}) {
            tool.write(concat(slipEscaped(Bytes(262, k)), Bytes{0xC0}));
            EXPECT_EQ(tool.readExactly(8), text("ASK106\r\n"));
        }
    }
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(sim.restOfOutput(), "") << "only the path goes to standard output";

    const Bytes flash = readFile(flash_file);
    ASSERT_EQ(flash.size(), 4u * 1024 * 1024);
    EXPECT_EQ(Bytes(flash.begin() + 0x1000, flash.begin() + 0x1000 + image.size()), image);
    // After the image come 4096 - 3000 = 1096 bytes of 0xFF: 72 of padding and 1024 that were
    // erased but not written.
    EXPECT_EQ(Bytes(flash.begin() + 0x1000 + image.size(), flash.begin() + 0x2000), Bytes(0x2000 - 0x1000 - image.size(), 0xFF));
    EXPECT_EQ(std::string(flash.begin() + 0x3F9000, flash.begin() + 0x3F9000 + settings.size()), settings);
    // The packages are saved unescaped and back to back, with nothing between them.
    EXPECT_EQ(readFile(packages_file), concat(Bytes(262, 0x11), Bytes(262, 0xC0)));
    std::remove(flash_file.c_str());
    std::remove(packages_file.c_str());
}

class StopSignalTest : public ::testing::TestWithParam<int> {};

// The flash is filled first, then loaded from the file, then the settings go in.
TEST_P(StopSignalTest, ExitsZeroAndLoadsAndSavesTheFlash) {
    const std::string in_file = tempPath("in"), out_file = tempPath("out");
    {
        std::ofstream in(in_file, std::ios::binary);
        in << "boot";
    }
    SimProcess sim({"--fill-flash", "0x5A", "--load-flash", in_file, "--settings", "{}", "--save-flash", out_file});
    // Waiting for the path makes sure the program is up; a signal sent sooner could arrive before
    // it is ready to handle it.
    ASSERT_FALSE(sim.firstLine().empty());
    EXPECT_EQ(sim.stop(GetParam()), 0);
    const Bytes flash = readFile(out_file);
    ASSERT_EQ(flash.size(), 4u * 1024 * 1024);
    EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 5), concat(text("boot"), Bytes{0x5A}));
    EXPECT_EQ(Bytes(flash.begin() + 0x3F9000, flash.begin() + 0x3F9004), concat(text("{}"), Bytes{0, 0x5A}));
    // Everything else must still be the fill: 4 bytes are taken by "boot" and 3 by "{}" with its
    // closing zero, and none of these is 0x5A.
    EXPECT_EQ(std::count(flash.begin(), flash.end(), 0x5A), static_cast<long>(flash.size()) - 4 - 3);
    std::remove(in_file.c_str());
    std::remove(out_file.c_str());
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGTERM, SIGINT));

// Pulled out after four bytes: the link named after it goes, the files are
// saved and the program ends by itself; the same link serves a device
// started anew ("plugged back in").
TEST(Program, UnpluggedItSavesItsFilesAndEnds) {
    const std::string link = tempPath("link");
    const std::string flash = tempPath("unplugged-flash");
    SimProcess sim({"--hang-up-after-bytes", "4", "--link", link, "--fill-flash", "0x5A", "--save-flash", flash});
    const std::string path = sim.firstLine();
    ASSERT_FALSE(path.empty());
    char target[256] = {};
    // readlink adds no closing zero, so one byte of the zeroed buffer is held back for it.
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), path);
    {
        ToolSide tool(link);
        tool.write(text("TST\r\n"));
        // No signal is sent: the five bytes of the command pass the limit of four, and the program
        // must end while the client still has the port open.
        EXPECT_EQ(sim.wait(), 0);
    }
    EXPECT_NE(::access(link.c_str(), F_OK), 0) << "the link outlived the device";
    EXPECT_EQ(readFile(flash), Bytes(sim::kFlashSize, 0x5A));

    SimProcess again({"--link", link});
    // The path is awaited before the link is opened, since the link has to exist by then.
    ASSERT_FALSE(again.firstLine().empty());
    ToolSide tool(link);
    tool.write(text("TST\r\n"));
    EXPECT_EQ(tool.readExactly(sim::kTestAnswer.size()), text(sim::kTestAnswer));
    EXPECT_EQ(again.stop(SIGTERM), 0);
    EXPECT_NE(::access(link.c_str(), F_OK), 0);
    std::remove(flash.c_str());
}

TEST(Program, HelpAndRefusedOptions) {
    SimProcess help({"--help"});
    EXPECT_EQ(help.firstLine(), "Usage: pelorus-sim [options]");
    EXPECT_EQ(help.wait(), 0);
    SimProcess bad({"--no-such-option"});
    EXPECT_EQ(bad.firstLine(), "") << "nothing on standard output";
    // Status 2 tells refused options from a normal end, which gives 0.
    EXPECT_EQ(bad.wait(), 2);
}

}  // namespace
