// The options of pelorus-sim.
#include "sim/program_options.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    std::function<bool(const sim::ProgramOptions&)> holds;
};

class OptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionsTest, SetsWhatItNames) {
    const sim::ProgramOptions o = sim::parseProgramOptions(GetParam().args);
    EXPECT_EQ(o.error, "");
    EXPECT_TRUE(GetParam().holds(o));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsTest,
    ::testing::Values(
        OptionCase{"Defaults", {}, [](const sim::ProgramOptions& o) {
                       const sim::Faults f;
                       return o.device.settings_json.empty() && o.device.line_rate == 0 && !o.help && o.save_flash.empty() &&
                              o.device.faults.sync_answers == f.sync_answers && o.device.faults.drop_response == 0 &&
                              o.device.faults.error_on_block == -1 && o.device.faults.short_sync_requests == -1;
                   }},
        OptionCase{"Settings", {"--settings", R"({"ssid":"home","channel":6})"},
                   [](const sim::ProgramOptions& o) { return o.device.settings_json == R"({"ssid":"home","channel":6})"; }},
        OptionCase{"Files", {"--save-flash", "f.bin", "--save-packages=p.bin", "--load-flash", "in.bin"},
                   [](const sim::ProgramOptions& o) {
                       return o.save_flash == "f.bin" && o.save_packages == "p.bin" && o.load_flash == "in.bin";
                   }},
        OptionCase{"LineRate", {"--line-rate", "9600"}, [](const sim::ProgramOptions& o) { return o.device.line_rate == 9600; }},
        OptionCase{"LineRateZero", {"--line-rate=0"}, [](const sim::ProgramOptions& o) { return o.device.line_rate == 0; }},
        OptionCase{"Faults",
                   {"--silent-loader", "--drop-response", "3", "--error-on-block", "0", "--wrong-echo-on", "2",
                    "--no-ask-from-frame", "5", "--split-ask", "--sync-answers", "7", "--short-sync-requests", "1",
                    "--response-delay", "250", "--cut-program-frame", "100", "--verbose"},
                   [](const sim::ProgramOptions& o) {
                       const sim::Faults& f = o.device.faults;
                       return f.silent_loader && f.drop_response == 3 && f.error_on_block == 0 && f.wrong_echo_on == 2 &&
                              f.no_ask_from_frame == 5 && f.split_ask && f.sync_answers == 7 && f.short_sync_requests == 1 &&
                              f.response_delay_ms == 250 && f.cut_program_frame == 100 && o.device.verbose;
                   }},
        OptionCase{"Help", {"--help"}, [](const sim::ProgramOptions& o) { return o.help; }}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
    const char* error;
};

class RefusedOptionsTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedOptionsTest, AreRefusedWithAReason) {
    EXPECT_EQ(sim::parseProgramOptions(GetParam().args).error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOptionsTest,
    ::testing::Values(RefusedCase{"Unknown", {"--bogus"}, "unknown option: --bogus"},
                      RefusedCase{"Positional", {"extra"}, "unknown option: extra"},
                      RefusedCase{"MissingValue", {"--settings"}, "--settings needs a value"},
                      RefusedCase{"NotANumber", {"--line-rate", "fast"}, "--line-rate needs a whole number of at least 0, not \"fast\""},
                      RefusedCase{"Trailing", {"--line-rate", "96x"}, "--line-rate needs a whole number of at least 0, not \"96x\""},
                      RefusedCase{"Negative", {"--response-delay", "-5"}, "--response-delay needs a whole number of at least 0, not \"-5\""},
                      RefusedCase{"KFromOne", {"--drop-response", "0"}, "--drop-response needs a whole number of at least 1, not \"0\""},
                      RefusedCase{"FlagWithValue", {"--split-ask=1"}, "--split-ask takes no value"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
