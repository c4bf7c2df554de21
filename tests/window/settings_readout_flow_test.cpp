// The settings readout's shared handling end to end: the simulated device
// on a pseudo-terminal, the tests' own front end. Rows go to the settings
// window; a readout that reads nothing says why in one message.
#include "settings/settings_readout.h"
#include "window/command_gate.h"
#include "window/settings_readout_flow.h"
#include "sim/device.h"

#include "stdout_capture.h"
#include "test_window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <unistd.h>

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
    std::string text;       // the whole message; "{port}" for the port, "{holder}" for this process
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

sim::Options silentModule() {
    sim::Options o = withJson(R"({"a":1})");
    o.faults.silent_loader = true;
    return o;
}

std::string replaced(std::string text, const std::string& name, const std::string& value) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
    return text;
}

std::string thisProcess() {
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name + " (PID " + std::to_string(::getpid()) + ")";
}

class SettingsReadoutFailure : public SettingsReadoutFlow, public testing::WithParamInterface<FailureCase> {};

// One message, whole: a port that did not open has its own text alone (the
// one it has in every command), a module that never answered the flash
// button's advice on the line after; the stage is shown while it waits.
TEST_P(SettingsReadoutFailure, SaysWhyOnceAndShowsNoRows) {
    const FailureCase& c = GetParam();
    StartWith(c.options);
    TestTerminal holder;
    if (c.port_held) {
        holder.open_port(device->slavePath());
        if (c.held_by_terminal)
            settings.terminal_port = device->slavePath();
    }
    std::string stage_in_job;
    window.during_job = [&] { stage_in_job = settings.stages.empty() ? "" : settings.stages.back(); };
    Readout();
    EXPECT_FALSE(settings.shown);
    EXPECT_EQ(window.messages(), Texts{replaced(replaced(c.text, "{port}", device->slavePath()), "{holder}", thisProcess())});
    EXPECT_EQ(window.failures(), window.messages()) << "shown with the error icon";
    EXPECT_EQ(stage_in_job, kSettingsReadoutStage);
    EXPECT_EQ(settings.stages, (Texts{kSettingsReadoutStage, ""}));
    EXPECT_FALSE(gate.busy());
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SettingsReadoutFailure,
    testing::Values(
        FailureCase{"HeldByTheTerminal", {}, true, true,
                    "Порт {port} занят терминалом этого окна (F1): закройте окно терминала и повторите."},
        FailureCase{"HeldByAnotherProgram", {}, true, false,
                    "Порт {port} занят другой программой: {holder}. Закройте её и повторите."},
        FailureCase{"SilentModule", silentModule(), false, false,
                    std::string(kSettingsNoAnswer) +
                        "\nМодуль Wi-Fi не ответил на подключение: устройство на связи, но модуль молчит. Отключите "
                        "устройство от USB, подключите снова и повторите; если не поможет, модуль не установлен или "
                        "неисправен."},
        FailureCase{"ReplyCut", cutReply(), false, false, kSettingsReplyCut},
        FailureCase{"NotAnObject", withJson("[1,2]"), false, false, kSettingsNotAnObject}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(SettingsReadoutFlow, AnAbsentPortSaysSoInThePortsOwnWords) {
    window.port = "/dev/pelorus-absent";
    Readout();
    EXPECT_EQ(window.messages(), Texts{"Порт /dev/pelorus-absent не найден: устройство не подключено. Подключите "
                                       "устройство и выберите его порт заново."});
    EXPECT_FALSE(settings.shown);
}

}  // namespace
