// pelorus-wifi settings against the simulated device: the stored settings on
// standard output as key=value lines or as the stored JSON text, one message
// and exit status 1 when none could be read, the log only where --log says.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "cli_run.h"
#include "settings/settings_readout.h"
#include "sim/device.h"

namespace {

struct SettingsCase {
    const char* name;
    std::string stored;  // the sector's text, a zero byte after it
    int cut_reply;       // the reader's frame stops after so many bytes; -1: whole
    int status;
    std::string lines;   // standard output without --json
    std::string json;    // standard output with --json
    std::string err;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

const std::string kMixed = R"({"ssid":"home","channel":6,"key":"a=b","ssid":"guest","opt":{"x":[1]},"on":true,"rate":1.50})";

const SettingsCase kCases[] = {
    {"SsidAndChannel", R"({"ssid":"home","channel":6})", -1, 0, "ssid=home\nchannel=6\n",
     "{\"ssid\":\"home\",\"channel\":6}\n", ""},
    {"OrderDuplicatesAndTexts", kMixed, -1, 0, "ssid=home\nchannel=6\nkey=a=b\nssid=guest\nopt=\non=\nrate=1.50\n",
     kMixed + "\n", ""},
    {"EscapesResolvedInLinesOnly", R"({"na\"me":"caf\u00e9"})", -1, 0, "na\"me=caf\xC3\xA9\n",
     "{\"na\\\"me\":\"caf\\u00e9\"}\n", ""},
    {"EmptyObject", "{}", -1, 0, "", "{}\n", ""},
    {"NotJson", "ssid=home", -1, 1, "", "", std::string(kSettingsNotAnObject) + "\n"},
    {"JsonArray", R"(["home",6])", -1, 1, "", "", std::string(kSettingsNotAnObject) + "\n"},
    {"ReplyCutShort", R"({"ssid":"home"})", 300, 1, "", "", std::string(kSettingsReplyCut) + "\n"},
};

class SettingsCommand : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsCommand, PrintsTheStoredSettings) {
    const SettingsCase& c = GetParam();
    sim::Options options;
    options.settings_json = c.stored;
    options.faults.cut_program_frame = c.cut_reply;
    sim::Device device(options);
    device.start();
    CliSetup setup;
    setup.keep_log = true;

    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "lines");
        std::vector<std::string> args = {"settings", "--port", device.slavePath()};
        if (json) args.push_back("--json");
        const CliRun run = runCli(args, setup);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, json ? c.json : c.lines);
        EXPECT_EQ(run.err, c.err);
        // The log went to its file, the session was closed, and no "WRUN" was sent.
        EXPECT_NE(run.log.find("\r\nclosing bootloader\r\n"), std::string::npos);
    }
    EXPECT_EQ(device.countDeviceCommand("WPRG"), 2);
    EXPECT_EQ(device.countDeviceCommand("WRUN"), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsCommand, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });

TEST(SettingsCommandPort, HeldPortIsOneMessageAndNoTraffic) {
    sim::Device device;
    device.start();
    const int holder = ::open(device.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const CliRun run = runCli({"settings", "--port", device.slavePath()});
    ::close(holder);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The holder (this test) is named in the port's one text.
    EXPECT_EQ(run.err.rfind("Порт " + device.slavePath() +
                                " занят другой программой: ",
                            0),
              0u)
        << run.err;
    EXPECT_NE(run.err.find("(PID " + std::to_string(::getpid()) + "). Закройте её и повторите.\n"), std::string::npos);
    EXPECT_TRUE(device.received().empty());

    const CliRun usage = runCli({"settings", "--json"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err.rfind("pelorus-wifi settings: не указан порт (--port ПОРТ)", 0), 0u) << usage.err;
    EXPECT_TRUE(device.received().empty());
}

}  // namespace
