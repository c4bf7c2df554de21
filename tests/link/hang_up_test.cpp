// A device that goes away while its port is connected (the far end of the
// pseudo-terminal closes, as a pulled USB device hangs its line up): every
// kind of call that waits on the line ends at once instead of running out
// its time-out, the loss is logged once, and later calls do not wait either.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "link/serialport.h"
#include "link/slip.h"
#include "pty_pair.h"
#include "stdout_capture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far beyond what noticing the hang-up takes, far below the time-out that
// would otherwise run out: a call that waits its time-out fails the bound.
constexpr auto kNoticeBound = 1500ms;
constexpr int kLongTimeoutMs = 10000;

struct WaitingCall {
    const char* name;
    std::function<void()> call;
};

class HangUpTest : public ::testing::TestWithParam<WaitingCall> {
protected:
    void TearDown() override {
        StdoutCapture quiet;
        serialport_disconnect();
    }
};

TEST_P(HangUpTest, EndsTheWaitingCallAtOnce) {
    PtyPair pty;
    StdoutCapture log;
    ASSERT_EQ(serialport_connect(pty.slavePath().c_str(), 9600), 1);
    serialport_apply_timeout(kLongTimeoutMs);
    EXPECT_EQ(serialport_device_lost(), 0);

    auto waiting = std::async(std::launch::async, GetParam().call);
    std::this_thread::sleep_for(200ms);
    const auto pulled = Clock::now();
    pty.hangUp();
    ASSERT_EQ(waiting.wait_for(kNoticeBound), std::future_status::ready) << "still waiting on a line that is gone";
    EXPECT_LT(Clock::now() - pulled, kNoticeBound);

    EXPECT_EQ(serialport_device_lost(), 1);
    EXPECT_EQ(serialport_device_lost_text(),
              "Устройство на порту " + pty.slavePath() + " отключилось. Подключите устройство и повторите.");
    // Later calls find the line gone without waiting for it.
    const auto later = Clock::now();
    unsigned char byte;
    EXPECT_EQ(serialport_read_raw(&byte, 1), 0);
    EXPECT_EQ(serialport_write_raw(reinterpret_cast<const unsigned char*>("WRUN"), 4), 0);
    EXPECT_LT(Clock::now() - later, 500ms);

    EXPECT_EQ(serialport_disconnect(), 1);
    EXPECT_EQ(serialport_is_connected(), 0);
    EXPECT_EQ(serialport_device_lost(), 1) << "the loss is still known after the disconnect";

    const std::string text = log.text();
    const std::string line = "error: serial port " + pty.slavePath() + " hung up: the device is gone\r\n";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line), text.rfind(line)) << "told more than once";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, HangUpTest,
    ::testing::Values(WaitingCall{"ReadRaw",
                                  [] {
                                      unsigned char buffer[16];
                                      serialport_read_raw(buffer, sizeof buffer);
                                  }},
                      WaitingCall{"ReceiveUnescaped",
                                  [] {
                                      unsigned char buffer[1026];
                                      serialport_receive_unescaped(buffer, sizeof buffer);
                                  }},
                      WaitingCall{"ReadAvailable",
                                  [] {
                                      unsigned char buffer[16];
                                      serialport_read_available(buffer, sizeof buffer, kLongTimeoutMs);
                                  }},
                      // A write that the far end does not read fills the
                      // line's buffer and then waits for room.
                      WaitingCall{"WriteIntoAFullLine",
                                  [] {
                                      const std::vector<unsigned char> block(64, 0x55);
                                      for (int i = 0; i < 4000 && !serialport_device_lost(); ++i)
                                          serialport_write_raw(block.data(), static_cast<unsigned>(block.size()));
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// Plugged back in: a new device on a new line is connected as usual and the
// old loss is forgotten.
TEST(HangUp, TheNextConnectStartsAfresh) {
    StdoutCapture quiet;
    {
        PtyPair gone;
        ASSERT_EQ(serialport_connect(gone.slavePath().c_str(), 9600), 1);
        gone.hangUp();
        unsigned char byte;
        serialport_read_raw(&byte, 1);
        ASSERT_EQ(serialport_device_lost(), 1);
        serialport_disconnect();
    }
    PtyPair back;
    ASSERT_EQ(serialport_connect(back.slavePath().c_str(), 9600), 1);
    EXPECT_EQ(serialport_device_lost(), 0);
    EXPECT_EQ(serialport_device_lost_text(), "");
    back.write(std::string("ok"));
    unsigned char reply[2];
    EXPECT_EQ(serialport_read_raw(reply, 2), 2);
    serialport_disconnect();
}

}  // namespace
