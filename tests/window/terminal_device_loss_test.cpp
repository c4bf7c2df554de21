// When the user hears that the terminal's device went away: at once, after
// the command that runs, or from that command itself; never twice.
#include "window/command_gate.h"
#include "window/terminal_device_loss.h"
#include "terminal/terminal_texts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(TerminalDeviceLoss, ToldOnceAtTheRightMoment) {
    const std::string lost_text = terminal_device_lost_text("COM3");
    const struct {
        const char* name;
        std::optional<std::string> command_on;  // the port a command runs on when the device goes
        std::vector<std::string> told_at_once;
        std::vector<std::string> told_after_the_command;
    } cases[] = {
        {"no command", std::nullopt, {lost_text}, {}},
        {"a command on another port", "COM7", {}, {lost_text}},
        {"a command on the terminal's port", "COM3", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandGate gate;
        std::string selected = c.command_on.value_or("COM3");
        std::vector<std::string> told;
        TerminalDeviceLoss loss(gate, [&] { return selected; }, [&](const std::string& text) { told.push_back(text); });
        CommandGate::Claim claim;
        if (c.command_on) claim = gate.try_claim();
        // The user picks another entry while the command runs: it changes nothing.
        selected = "COM9";
        loss.lost("COM3");
        EXPECT_EQ(told, c.told_at_once);
        told.clear();
        claim.release();
        EXPECT_EQ(told, c.told_after_the_command);

        // Told once: the commands after it hear nothing more.
        told.clear();
        gate.try_claim().release();
        EXPECT_TRUE(told.empty());
    }
}

// Made while a command runs (a window that comes up during one), it still
// knows which port that command works on.
TEST(TerminalDeviceLoss, MadeDuringACommandItKnowsThatCommandsPort) {
    CommandGate gate;
    CommandGate::Claim claim = gate.try_claim();
    std::vector<std::string> told;
    TerminalDeviceLoss loss(gate, [] { return std::string("COM7"); },
                            [&](const std::string& text) { told.push_back(text); });
    loss.lost("COM3");
    EXPECT_TRUE(told.empty());
    claim.release();
    EXPECT_EQ(told, std::vector<std::string>{terminal_device_lost_text("COM3")});
}

}  // namespace
