// The settings readout's shared handling end to end: the simulated device
// on a pseudo-terminal, the tests' own front end. Rows go to the settings
// window; a readout that reads nothing says why in one message, the reason
// on the line after.
#include "flow/settings_readout.h"
#include "flow/window/command_gate.h"
#include "flow/window/settings_readout_flow.h"
#include "sim/device.h"

#include "stdout_capture.h"
#include "test_window.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Texts = std::vector<std::string>;

class SettingsReadoutFlow : public testing::Test {
protected:
    void StartWith(sim::Options options) {
        device = std::make_unique<sim::Device>(options);
        device->start();
        window.port = device->slavePath();
    }

    void Readout() {
        StdoutCapture quiet;
        run_settings_readout(window, settings, gate);
    }

    std::unique_ptr<sim::Device> device;
    TestWindow window;
    TestSettings settings;
    CommandGate gate;
};

TEST_F(SettingsReadoutFlow, TheRowsGoToTheSettingsWindowInTheirOrder) {
    sim::Options options;
    options.settings_json = R"({"ssid":"home","channel":6,"ssid":"again"})";
    StartWith(options);
    bool busy_in_job = false;
    window.during_job = [&] { busy_in_job = gate.busy(); };
    Readout();
    ASSERT_TRUE(settings.shown);
    const std::vector<SettingsRow> expected{{"ssid", "home"}, {"channel", "6"}, {"ssid", "again"}};
    EXPECT_EQ(*settings.shown, expected);
    EXPECT_TRUE(window.messages().empty());
    EXPECT_TRUE(busy_in_job);
    EXPECT_FALSE(gate.busy());
}

struct FailureCase {
    const char* name;
    sim::Options options;
    bool port_held;         // a descriptor of the test's own holds the port
    bool held_by_terminal;  // ... and the window's terminal is said to be it
    const char* message;
    bool reason_line;
};

sim::Options withJson(const char* json) {
    sim::Options o;
    o.settings_json = json;
    return o;
}

sim::Options cutReply() {
    sim::Options o = withJson(R"({"a":1})");
    o.faults.cut_program_frame = 300;
    return o;
}

class SettingsReadoutFailure : public SettingsReadoutFlow, public testing::WithParamInterface<FailureCase> {};

TEST_P(SettingsReadoutFailure, SaysWhyOnceAndShowsNoRows) {
    const FailureCase& c = GetParam();
    StartWith(c.options);
    TestTerminal holder;
    if (c.port_held) {
        holder.open_port(device->slavePath());
        if (c.held_by_terminal)
            settings.terminal_port = device->slavePath();
    }
    Readout();
    EXPECT_FALSE(settings.shown);
    const Texts messages = window.messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string& text = messages[0];
    const size_t line = text.find('\n');
    EXPECT_EQ(text.substr(0, line), c.message);
    EXPECT_EQ(line != std::string::npos, c.reason_line) << text;
    if (c.held_by_terminal) {
        EXPECT_EQ(text.substr(line + 1), settings_port_held_by_terminal_text(device->slavePath()));
    } else if (c.reason_line) {
        EXPECT_NE(text.substr(line + 1), settings_port_held_by_terminal_text(device->slavePath()));
    }
    EXPECT_FALSE(gate.busy());
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SettingsReadoutFailure,
    testing::Values(FailureCase{"HeldByTheTerminal", {}, true, true, kSettingsPortUnavailable, true},
                    FailureCase{"HeldByAnotherProgram", {}, true, false, kSettingsPortUnavailable, true},
                    FailureCase{"ReplyCut", cutReply(), false, false, kSettingsReplyCut, false},
                    FailureCase{"NotAnObject", withJson("[1,2]"), false, false, kSettingsNotAnObject, false}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(SettingsReadoutFlow, AnAbsentPortSaysSoWithTheReason) {
    window.port = "/dev/pelorus-absent";
    Readout();
    const Texts messages = window.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(std::string(kSettingsPortUnavailable) + "\n", 0), 0u) << messages[0];
    EXPECT_FALSE(settings.shown);
}

}  // namespace
