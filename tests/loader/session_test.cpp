// The loader session against the simulated device: synchronisation, open,
// reset and close in each state, and the port never left open twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <tuple>

#include "link/serialport.h"
#include "loader/espcomm.h"
#include "loader/session.h"
#include "log_text.h"
#include "sim_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// "W" for each "WPRG", "R" for each "WRUN", "S" for each sync request, in
// the order the device saw them.
std::string trail(const sim::Device& device) {
    std::string out;
    // Events of other kinds, and device commands other than these two, add no letter, so a test
    // can compare resets and syncs without naming everything else the device recorded.
    for (const auto& e : device.events()) {
        if (e.kind == sim::Event::DeviceCommand && e.text == "WPRG") out += 'W';
        if (e.kind == sim::Event::DeviceCommand && e.text == "WRUN") out += 'R';
        if (e.kind == sim::Event::LoaderRequest && e.request.command == LOADER_SYNC) out += 'S';
    }
    return out;
}

// Matches whole lines only, leading tabs included: "trying to connect" would not be counted inside
// a longer or indented line.
int countLines(const Lines& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Adds nothing to the fixture but the suite's name. The inherited TearDown resets the loader's
// state first and stops the device afterwards.
class Session : public SimLoaderTest {};

// Each cycle is one reset followed by three sync requests, so three cycles read "WSSS" three times
// in the trail: 3 resets and 3 × 3 = 9 unanswered syncs. Only then does open give up and return 0.
TEST_F(Session, SilentLoaderCostsThreeResetCyclesOfThreeAttempts) {
    sim::Options options;
    // Faults go into the options before startDevice, which hands them to the device's constructor.
    options.faults.silent_loader = true;
    startDevice(options);

    int result;
    std::string out;
    std::tie(result, out) = capturedStdout([&] { return espcomm_open(); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(trail(*device), "WSSSWSSSWSSS");
    EXPECT_EQ(device->countDeviceCommand("WPRG"), 3);
    Lines lines = splitLoaderOutput(out).lines;
    const Lines cycle = {"resetting board", "trying to connect", "trying to connect", "trying to connect"};
    // One opening line, three cycles of four lines and one warning: 14 lines in this exact order.
    Lines expected = {"opening bootloader"};
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), cycle.begin(), cycle.end());
    expected.push_back("warning: espcomm_sync failed");
    EXPECT_EQ(upperLevelLines(lines), expected);
    // While probing, the missing answers are byte-level detail.
    EXPECT_EQ(countLines(lines, "\t\tespcomm_send_command: didn't receive command response"), 9);
    // Every request in the whole run must be the same sync packet, so a retry may not alter the
    // payload or its checksum.
    for (const auto& r : device->requests()) {
        EXPECT_EQ(r.checksum, 0xDDu);
        EXPECT_EQ(r.payload, std::vector<uint8_t>(espcomm_sync_payload, espcomm_sync_payload + 36));
    }
    // The flag has to be back at 0 after a failed open too, not just after a successful one.
    EXPECT_EQ(espcomm_syncing, 0);

    // Port only: the port stays open without a session, and a reset uses it.
    EXPECT_EQ(espcomm_settings.session_open, 0);
    EXPECT_EQ(serialport_is_connected(), 1);
    // The log is the single "espcomm_reset" line, without "opening port", which shows that the
    // port left by the failed open was used.
    std::tie(result, out) = capturedStdout([&] { return espcomm_reset(); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, "\tespcomm_reset\r\n");
    // The device may see the command only after espcomm_reset has returned, so the test waits for
    // it, for two seconds at most.
    EXPECT_TRUE(device->waitUntil([&] { return device->countDeviceCommand("WRUN") == 1; }, std::chrono::seconds(2)));
}

// The first sync request gets 7 answers and the second gets all 8. The first attempt therefore
// logs 7 responses and one missing answer, the second logs 8, and the trail "WSS" shows both
// attempts after a single reset.
TEST_F(Session, MissedFollowUpAnswerCostsOneAttemptWithoutNewReset) {
    sim::Options options;
    options.faults.sync_answers = 7;
    options.faults.short_sync_requests = 1;
    startDevice(options);

    int result;
    std::string out;
    std::tie(result, out) = capturedStdout([&] { return espcomm_open(); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(espcomm_settings.session_open, 1);
    EXPECT_EQ(trail(*device), "WSS");
    Lines lines = splitLoaderOutput(out).lines;
    EXPECT_EQ(upperLevelLines(lines),
              (Lines{"opening bootloader", "resetting board", "trying to connect", "trying to connect"}));
    EXPECT_EQ(countLines(lines, "\t\tespcomm_send_command: didn't receive command response"), 1);
    EXPECT_EQ(countLines(lines, "\t\tespcomm_send_command: response 0x20120707"), 7 + 8);
}

TEST_F(Session, OpenOnAnOpenSessionIsSilent) {
    startDevice();
    {
        // The first open's log is swallowed here, so that the capture further down holds nothing
        // but the second open's output.
        StdoutCapture quiet;
        ASSERT_EQ(espcomm_open(), 1);
    }
    // Bytes still on their way from the first open must arrive before the count is taken, or they
    // would be blamed on the second.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t before = device->received().size();
    std::string out;
    int result;
    std::tie(result, out) = capturedStdout([&] { return espcomm_open(); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, "");
    // Gives anything the second open might have sent time to reach the device; comparing at once
    // could pass too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(device->received().size(), before);
}

// After a reset the session still counts as open although the device has been told to run, so the
// open that follows returns 1 and prints nothing.
TEST_F(Session, ResetOnAnOpenSessionKeepsItOpen) {
    startDevice();
    {
        StdoutCapture quiet;
        ASSERT_EQ(espcomm_open(), 1);
    }
    std::string out;
    int result;
    std::tie(result, out) = capturedStdout([&] { return espcomm_reset(); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, "\tespcomm_reset\r\n");
    EXPECT_EQ(espcomm_settings.session_open, 1);
    // "WSR" is the open's reset and sync, then the run command of the explicit reset.
    EXPECT_TRUE(device->waitUntil([&] { return trail(*device) == "WSR"; }, std::chrono::seconds(2)));
    std::tie(result, out) = capturedStdout([&] { return espcomm_open(); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, "");
}

TEST_F(Session, PortOpenedByResetIsReusedAndReleased) {
    startDevice();
    // Counted after the device has started, so its own descriptors are part of the baseline and
    // one more can only be the loader's port.
    const int baseline = openDescriptorCount();
    std::string out;
    int result;
    std::tie(result, out) = capturedStdout([&] { return espcomm_reset(); });
    EXPECT_EQ(result, 1);
    // A pseudo-terminal refuses the modem-line call; that line is the port
    // layer's business.
    EXPECT_EQ(withoutLineSetup(splitLoaderOutput(out).lines),
              (Lines{"\tespcomm_reset", "\tespcomm_reset: opening port", "\tsetting serial port timeouts to 2000 ms"}));
    EXPECT_EQ(openDescriptorCount(), baseline + 1);

    // The second reset finds the port open: one log line instead of three, and still one
    // descriptor above the baseline.
    std::tie(result, out) = capturedStdout([&] { return espcomm_reset(); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, "\tespcomm_reset\r\n");
    EXPECT_EQ(openDescriptorCount(), baseline + 1);

    std::tie(result, out) = capturedStdout([&] { return espcomm_open(); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(upperLevelLines(splitLoaderOutput(out).lines),
              (Lines{"opening bootloader", "resetting board", "trying to connect"}));
    EXPECT_EQ(openDescriptorCount(), baseline + 1);
    // Two resets, then the open's own reset and sync, all through the one port.
    EXPECT_EQ(trail(*device), "RRWS");

    {
        StdoutCapture quiet;
        espcomm_close();
    }
    // Close must release the port that reset had opened, not just end the session.
    EXPECT_EQ(openDescriptorCount(), baseline);
    EXPECT_EQ(serialport_is_connected(), 0);
    EXPECT_EQ(espcomm_settings.session_open, 0);
}

// Changing the port setting does not touch the port already open. The next open has to notice the
// mismatch, close the old port and open the new one; keeping both would give baseline + 2.
TEST_F(Session, PortLeftOpenForAnotherPortIsReopened) {
    startDevice();
    sim::Device other;
    other.start();
    const int baseline = openDescriptorCount();
    {
        StdoutCapture quiet;
        ASSERT_EQ(espcomm_reset(), 1);
        espcomm_set_port(other.slavePath().c_str());
        ASSERT_EQ(espcomm_open(), 1);
    }
    EXPECT_EQ(openDescriptorCount(), baseline + 1);
    // The first device saw just the reset, and the whole open went to the second.
    EXPECT_EQ(trail(*device), "R");
    EXPECT_EQ(trail(other), "WS");
    {
        StdoutCapture quiet;
        espcomm_close();
    }
    EXPECT_EQ(openDescriptorCount(), baseline);
}

// No device is started, so the fixture's pointer stays null, which its TearDown allows for.
TEST_F(Session, PortThatDoesNotOpen) {
    {
        StdoutCapture quiet;
        espcomm_set_port("/nonexistent/ttyX");
    }
    // Both operations take no arguments and return an int, so one loop can run them through a
    // function pointer. Reset adds an error line of its own to the port layer's.
    const struct {
        const char* name;
        int (*operation)();
        const char* log;
    } cases[] = {
        {"open", espcomm_open, "error: Failed to open /nonexistent/ttyX\r\n"},
        {"reset", espcomm_reset,
         "\tespcomm_reset\r\n\tespcomm_reset: opening port\r\nerror: Failed to open /nonexistent/ttyX\r\n"
         "error: espcomm_reset: failed to open port\r\n"},
    };
    // The cases share the loader's state: the reset case logs "opening port" because the failed
    // open before it left nothing connected.
    for (const auto& c : cases) {
        std::string out;
        int result;
        std::tie(result, out) = capturedStdout([&] { return c.operation(); });
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(out, c.log) << c.name;
        EXPECT_EQ(serialport_is_connected(), 0) << c.name;
        EXPECT_EQ(espcomm_settings.session_open, 0) << c.name;
    }
}

TEST_F(Session, CloseWithNothingOpenOnlyLogs) {
    std::string out;
    {
        StdoutCapture capture;
        espcomm_close();
        // The text is read while the capture is still alive, and the checks come after its scope,
        // so their own messages are not captured.
        out = capture.text();
    }
    EXPECT_EQ(out, "closing bootloader\r\n");
    EXPECT_EQ(espcomm_settings.session_open, 0);
}

}  // namespace
