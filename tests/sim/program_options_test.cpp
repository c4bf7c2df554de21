// The options of pelorus-sim.
#include "sim/device.h"
#include "sim/program_options.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks how argument lists become ProgramOptions and which values are refused. Two tables drive
// parseProgramOptions: accepted lists come with a predicate over the result, refused ones with the
// exact error text. The parser reports a refusal in the error member, whereas constructing a
// Device from bad options throws. The last tests fill in sim::Options directly, to check the
// bounds and the erase time without a command line.
struct OptionCase {
    const char* name;
    // Holds no program name; the first entry is already an option.
    std::vector<std::string> args;
    // A predicate rather than an expected struct: a case checks just the fields it mentions, so a
    // side effect on another field goes unnoticed unless the predicate asks for it.
    std::function<bool(const sim::ProgramOptions&)> holds;
};

class OptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionsTest, SetsWhatItNames) {
    const sim::ProgramOptions o = sim::parseProgramOptions(GetParam().args);
    // The predicate alone would not do: LineRateZero expects 0, which is also the default, so a
    // refused list could still satisfy it.
    EXPECT_EQ(o.error, "");
    EXPECT_TRUE(GetParam().holds(o));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsTest,
    ::testing::Values(
        OptionCase{"Defaults", {}, [](const sim::ProgramOptions& o) {
                       // sync_answers is compared with a fresh Faults instead of a number, so this
                       // case keeps holding when that default changes.
                       const sim::Faults f;
                       // The defaults differ for a reason visible in the ranges: drop_response
                       // counts from 1, so 0 is free to be its default, while error_on_block and
                       // short_sync_requests accept 0 and therefore default to -1.
                       return o.device.settings_json.empty() && o.device.line_rate == 0 && !o.help && o.save_flash.empty() &&
                              o.device.faults.sync_answers == f.sync_answers && o.device.faults.drop_response == 0 &&
                              o.device.faults.error_on_block == -1 && o.device.faults.short_sync_requests == -1;
                   }},
        OptionCase{"Settings", {"--settings", R"({"ssid":"home","channel":6})"},
                   [](const sim::ProgramOptions& o) { return o.device.settings_json == R"({"ssid":"home","channel":6})"; }},
        OptionCase{"Files", {"--save-flash", "f.bin", "--save-packages=p.bin", "--load-flash", "in.bin"},
                   [](const sim::ProgramOptions& o) {
                       // The list mixes both ways to give a value, as the next argument and after
                       // an equals sign.
                       return o.save_flash == "f.bin" && o.save_packages == "p.bin" && o.load_flash == "in.bin";
                   }},
        OptionCase{"LineRate", {"--line-rate", "9600"}, [](const sim::ProgramOptions& o) { return o.device.line_rate == 9600; }},
        OptionCase{"LineRateZero", {"--line-rate=0"}, [](const sim::ProgramOptions& o) { return o.device.line_rate == 0; }},
        OptionCase{"FlashStartsFilled", {"--fill-flash", "0xA5", "--sector-erase-ms", "40"},
                   [](const sim::ProgramOptions& o) { return o.device.fill_flash == 0xA5 && o.device.sector_erase_ms == 40; }},
        OptionCase{"FillInDecimal", {"--fill-flash=0"}, [](const sim::ProgramOptions& o) { return o.device.fill_flash == 0; }},
        OptionCase{"UpperBounds", {"--sync-answers", "64", "--error-on-block", "4095", "--response-delay", "60000"},
                   [](const sim::ProgramOptions& o) {
                       // These are the largest values accepted; the refused cases below try 65 and
                       // 4096, one past two of these bounds.
                       return o.device.faults.sync_answers == 64 && o.device.faults.error_on_block == 4095 &&
                              o.device.faults.response_delay_ms == 60000;
                   }},
        OptionCase{"Faults",
                   {"--silent-loader", "--drop-response", "3", "--error-on-block", "0", "--wrong-echo-on", "2",
                    "--no-ask-from-frame", "5", "--split-ask", "--sync-answers", "7", "--short-sync-requests", "1",
                    "--response-delay", "250", "--cut-program-frame", "100", "--programs-never-run", "--verbose"},
                   [](const sim::ProgramOptions& o) {
                       const sim::Faults& f = o.device.faults;
                       // error_on_block is 0 here, which names the first block and differs from
                       // the default of -1.
                       return f.silent_loader && f.drop_response == 3 && f.error_on_block == 0 && f.wrong_echo_on == 2 &&
                              f.no_ask_from_frame == 5 && f.split_ask && f.sync_answers == 7 && f.short_sync_requests == 1 &&
                              f.response_delay_ms == 250 && f.cut_program_frame == 100 && f.programs_never_run &&
                              o.device.verbose;
                   }},
        OptionCase{"FaultsOfAProgramReadingTheLine",
                   {"--never-run-program", "2", "--corrupt-program-byte", "700", "--drop-program-answer=3",
                    "--hang-up-after-program-bytes", "0x1000"},
                   [](const sim::ProgramOptions& o) {
                       const sim::Faults& f = o.device.faults;
                       // Numbers may be given in hex, so 0x1000 means 4096 bytes. The last term
                       // keeps two similar options apart: --never-run-program 2 must not set the
                       // flag of --programs-never-run.
                       return f.never_run_program == 2 && f.corrupt_program_byte == 700 && f.drop_program_answer == 3 &&
                              f.hang_up_after_program_bytes == 0x1000 && !f.programs_never_run;
                   }},
        OptionCase{"Help", {"--help"}, [](const sim::ProgramOptions& o) { return o.help; }}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
    // Compared as a whole, so a change to a bound or to the wording has to be made here too. The
    // value is quoted as typed: 99999999999 does not fit in 32 bits, yet it must appear unaltered.
    const char* error;
};

class RefusedOptionsTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedOptionsTest, AreRefusedWithAReason) {
    // Just the error is looked at; what the other fields hold after a refusal is not pinned down.
    EXPECT_EQ(sim::parseProgramOptions(GetParam().args).error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOptionsTest,
    ::testing::Values(RefusedCase{"Unknown", {"--bogus"}, "unknown option: --bogus"},
                      RefusedCase{"Positional", {"extra"}, "unknown option: extra"},
                      RefusedCase{"MissingValue", {"--settings"}, "--settings needs a value"},
                      RefusedCase{"NotANumber", {"--line-rate", "fast"}, "--line-rate needs a whole number from 0 to 4000000, not \"fast\""},
                      RefusedCase{"Trailing", {"--line-rate", "96x"}, "--line-rate needs a whole number from 0 to 4000000, not \"96x\""},
                      RefusedCase{"Negative", {"--response-delay", "-5"}, "--response-delay needs a whole number from 0 to 60000, not \"-5\""},
                      RefusedCase{"KFromOne", {"--drop-response", "0"}, "--drop-response needs a whole number from 1 to 1000000, not \"0\""},
                      RefusedCase{"TooManySyncAnswers", {"--sync-answers", "65"}, "--sync-answers needs a whole number from 0 to 64, not \"65\""},
                      RefusedCase{"HugeCount", {"--short-sync-requests", "99999999999"},
                                  "--short-sync-requests needs a whole number from 0 to 1000000, not \"99999999999\""},
                      RefusedCase{"BlockPastTheFlash", {"--error-on-block", "4096"}, "--error-on-block needs a whole number from 0 to 4095, not \"4096\""},
                      RefusedCase{"FillNotAByte", {"--fill-flash", "0x100"}, "--fill-flash needs a whole number from 0 to 255, not \"0x100\""},
                      RefusedCase{"EmptyHex", {"--fill-flash", "0x"}, "--fill-flash needs a whole number from 0 to 255, not \"0x\""},
                      RefusedCase{"LongErase", {"--sector-erase-ms", "1001"}, "--sector-erase-ms needs a whole number from 0 to 1000, not \"1001\""},
                      RefusedCase{"FlagWithValue", {"--split-ask=1"}, "--split-ask takes no value"}),
    [](const auto& info) { return std::string(info.param.name); });

// The library refuses the same counts when a program builds its Options itself.
TEST(DeviceOptions, OutOfBoundsAreRefusedByName) {
    sim::Options o;
    EXPECT_EQ(sim::checkOptions(o), "");
    o.faults.sync_answers = 1000;
    // The message names the field, sync_answers, where the parser would name the option,
    // --sync-answers.
    EXPECT_EQ(sim::checkOptions(o), "sync_answers must be from 0 to 64, not 1000");
    // The constructor refuses this value by itself, so a caller that skips checkOptions still gets
    // no device.
    EXPECT_THROW(sim::Device{o}, std::invalid_argument);
    // Starts again from the defaults so that one field is wrong at a time and the message can only
    // be about that one.
    o = {};
    o.fill_flash = 256;
    // The range starts at -1, the command line's at 0, so -1 can be set from code but not through
    // --fill-flash.
    EXPECT_EQ(sim::checkOptions(o), "fill_flash must be from -1 to 255, not 256");
    o = {};
    o.faults.response_delay_ms = -1;
    EXPECT_EQ(sim::checkOptions(o), "response_delay_ms must be from 0 to 60000, not -1");
}

// The erase time follows the line rate unless it is given.
TEST(DeviceOptions, EraseTimeIsRealisticWithALineRate) {
    sim::Options o;
    EXPECT_EQ(sim::sectorEraseMs(o), 0);
    o.line_rate = 9600;
    EXPECT_EQ(sim::sectorEraseMs(o), sim::kRealisticSectorEraseMs);
    // An explicit 0 wins over the line rate, so 0 cannot stand for a time that was not given.
    o.sector_erase_ms = 0;
    EXPECT_EQ(sim::sectorEraseMs(o), 0);
    o.line_rate = 0;
    o.sector_erase_ms = 25;
    // The reverse also holds: a given time counts even when no line rate is set.
    EXPECT_EQ(sim::sectorEraseMs(o), 25);
}

}  // namespace
