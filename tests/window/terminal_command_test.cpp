// The terminal command and its greeting end to end: the simulated device on
// a pseudo-terminal, the tests' own terminal side and a timer the test fires
// by hand, so the steps and their spacing are checked without waiting.
#include "flow/terminal_greeting.h"
#include "flow/window/command_gate.h"
#include "flow/window/terminal_command.h"
#include "sim/device.h"

#include "test_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace {

using std::chrono::milliseconds;
using Delays = std::vector<milliseconds>;

class TerminalCommandFlow : public testing::Test {
protected:
    void SetUp() override {
        device = std::make_unique<sim::Device>();
        device->start();
        window.port = device->slavePath();
        greeting.yield_to(gate);
        greeting.on_finished([this] { ++finished; });
    }

    // Waits until the device has taken `text` as the whole of what came.
    bool Received(const std::string& text) {
        return device->waitUntil(
            [&] {
                const std::vector<uint8_t> bytes = device->received();
                return std::string(bytes.begin(), bytes.end()) == text;
            },
            milliseconds(3000));
    }

    std::unique_ptr<sim::Device> device;
    TestWindow window;
    TestTerminal terminal;
    CommandGate gate;
    ManualTimer timer;
    TerminalGreetingPlayer greeting{timer};
    int finished = 0;
};

TEST_F(TerminalCommandFlow, F1OpensShowsAndGreetsStepByStep) {
    run_terminal_command(window, terminal, gate, greeting);
    EXPECT_TRUE(terminal.shown);
    EXPECT_GE(terminal.fd, 0);
    EXPECT_EQ(terminal.capture_file, "diag.txt");
    EXPECT_FALSE(gate.busy());  // the claim lasts the call only
    EXPECT_TRUE(greeting.running());
    EXPECT_TRUE(device->received().empty());  // nothing before the first tick

    std::string sent;
    for (const TerminalStep& step : kTerminalGreeting) {
        ASSERT_TRUE(timer.fire());
        sent += step.bytes;
        EXPECT_TRUE(Received(sent));
    }
    EXPECT_EQ(timer.delays, (Delays{milliseconds(50), milliseconds(1000), milliseconds(1000)}));
    EXPECT_FALSE(greeting.running());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(device->countDeviceCommand("WRUN"), 1);
}

TEST_F(TerminalCommandFlow, F1AgainDuringTheGreetingStartsItOver) {
    run_terminal_command(window, terminal, gate, greeting);
    ASSERT_TRUE(timer.fire());  // "WRUN"
    ASSERT_TRUE(timer.fire());  // the first test request
    run_terminal_command(window, terminal, gate, greeting);
    EXPECT_EQ(terminal.resets, 2);
    while (timer.fire()) {
    }
    EXPECT_TRUE(Received("WRUNTST\r\nWRUNTST\r\nTST\r\n"));
    // Two steps played and the third pending, then the whole greeting anew.
    EXPECT_EQ(timer.delays, (Delays{milliseconds(50), milliseconds(1000), milliseconds(1000), milliseconds(50),
                                    milliseconds(1000), milliseconds(1000)}));
    EXPECT_EQ(finished, 1);
}

TEST_F(TerminalCommandFlow, ACommandThatClaimsTheGateStopsTheGreeting) {
    run_terminal_command(window, terminal, gate, greeting);
    ASSERT_TRUE(timer.fire());
    {
        const CommandGate::Claim update = gate.try_claim();
        ASSERT_TRUE(update);
        EXPECT_FALSE(greeting.running());
        // F1 while the update runs does nothing.
        run_terminal_command(window, terminal, gate, greeting);
        EXPECT_EQ(terminal.resets, 1);
    }
    EXPECT_FALSE(timer.fire());
    EXPECT_TRUE(Received("WRUN"));
    EXPECT_EQ(finished, 0);
}

TEST_F(TerminalCommandFlow, APortThatDoesNotOpenHidesTheTerminalAndThrows) {
    run_terminal_command(window, terminal, gate, greeting);
    ASSERT_TRUE(terminal.shown);
    window.port = "/dev/pelorus-absent";
    EXPECT_THROW(run_terminal_command(window, terminal, gate, greeting), std::runtime_error);
    EXPECT_FALSE(terminal.shown);
    EXPECT_LT(terminal.fd, 0);
    EXPECT_FALSE(greeting.running());
    EXPECT_FALSE(gate.busy());
}

TEST(CommandGateTest, OneClaimAtATimeAndEveryChangeIsTold) {
    CommandGate gate;
    std::vector<bool> told;
    const int listener = gate.on_busy_changed([&](bool busy) { told.push_back(busy); });
    {
        CommandGate::Claim first = gate.try_claim();
        ASSERT_TRUE(first);
        EXPECT_FALSE(gate.try_claim());
        EXPECT_FALSE(gate.may_close());
        CommandGate::Claim moved = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_TRUE(gate.busy());
    }
    EXPECT_TRUE(gate.may_close());
    CommandGate::Claim again = gate.try_claim();
    again.release();
    again.release();
    EXPECT_EQ(told, (std::vector<bool>{true, false, true, false}));
    gate.forget(listener);
    EXPECT_TRUE(gate.try_claim());
    EXPECT_EQ(told.size(), 4u);
}

}  // namespace
