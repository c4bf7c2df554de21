// The flash verifier program as the build compiled it: run by the
// simulator's interpreter it answers with the MD5 of exactly the regions
// asked for.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <vector>

#include "loader/flash_verifier_program.h"
#include "loader/flash_verify.h"
#include "ram_program_module.h"
#include "sim/cpu.h"
#include "sim/protocol.h"
#include "slip_bytes.h"
#include "temp_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The module, running the verifier as the loader would.
struct Module : RamProgramModule {
    sim::RunResult run(const std::vector<FlashRegion>& regions) {
        return RamProgramModule::run(flash_verifier_program_for(regions), kFlashVerifierEntryAddress);
    }
};

class RegionSizes : public ::testing::TestWithParam<uint32_t> {};

// Both copies in place, surrounded by bytes that must not be hashed.
TEST_P(RegionSizes, AnswersWithTheMd5OfEachCopyAndNothingAround) {
    const uint32_t size = GetParam();
    const Bytes image = patternImage(size, size);
    Module m;
    // The marks first: at the largest size the copies touch each other.
    for (uint32_t offset : {0x001000u, 0x101000u}) {
        ASSERT_TRUE(m.flash.overwrite(offset - 4, Bytes(4, 0x5A)));
        ASSERT_TRUE(m.flash.overwrite(offset + size, Bytes(4, 0xA5)));
    }
    for (uint32_t offset : {0x001000u, 0x101000u}) ASSERT_TRUE(m.flash.overwrite(offset, image));
    const sim::RunResult result = m.run({{0x001000, size}, {0x101000, size}});
    EXPECT_EQ(result.outcome, sim::RunResult::Hung) << result.text;
    ASSERT_EQ(m.frames.size(), 1u);
    Bytes body = digestOf(image);
    const Bytes second = body;
    body.insert(body.end(), second.begin(), second.end());
    EXPECT_EQ(m.frames[0], frameOf(body));
}

INSTANTIATE_TEST_SUITE_P(Sizes, RegionSizes,
                         ::testing::Values(0u, 1u, 3u, 4u, 1023u, 1024u, 1025u, 4095u, 4096u, 4097u, 0x100000u),
                         [](const auto& info) { return std::to_string(info.param); });

// One byte changed in the last, partly used word of one copy is seen in that
// copy's digest only; a byte just past the region is not hashed.
TEST(FlashVerifierProgram, TellsTheCopiesApartDownToTheLastByte) {
    const uint32_t size = 4097;
    const Bytes image = patternImage(size, 9);
    const struct {
        const char* name;
        uint32_t changed;  // flash offset of the byte changed
        bool first_matches, second_matches;
    } cases[] = {
        {"last byte of copy 0", 0x001000 + size - 1, false, true},
        {"first byte of copy 1", 0x101000, true, false},
        {"byte after copy 0", 0x001000 + size, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Module m;
        ASSERT_TRUE(m.flash.overwrite(0x001000, image));
        ASSERT_TRUE(m.flash.overwrite(0x101000, image));
        Bytes byte;
        ASSERT_TRUE(m.flash.read(c.changed, 1, byte));
        byte[0] ^= 0x01;
        ASSERT_TRUE(m.flash.overwrite(c.changed, byte));
        ASSERT_EQ(m.run({{0x001000, size}, {0x101000, size}}).outcome, sim::RunResult::Hung);
        ASSERT_EQ(m.frames.size(), 1u);
        Bytes copies[2];
        for (uint32_t i : {0u, 1u}) ASSERT_TRUE(m.flash.read(0x001000 + i * 0x100000, size, copies[i]));
        Bytes body = digestOf(copies[0]);
        const Bytes second = digestOf(copies[1]);
        body.insert(body.end(), second.begin(), second.end());
        EXPECT_EQ(m.frames[0], frameOf(body));
        EXPECT_EQ(copies[0] == image, c.first_matches);
        EXPECT_EQ(copies[1] == image, c.second_matches);
    }
}

TEST(FlashVerifierProgram, OneRegionGetsOneDigest) {
    Module m;
    const Bytes sector = patternImage(1024, 2);
    ASSERT_TRUE(m.flash.overwrite(sim::kSettingsSector, sector));
    ASSERT_EQ(m.run({{sim::kSettingsSector, 1024}}).outcome, sim::RunResult::Hung);
    ASSERT_EQ(m.frames.size(), 1u);
    EXPECT_EQ(m.frames[0], frameOf(digestOf(sector)));
}

// Flash that cannot be read (here: past its end) gets no reply at all.
TEST(FlashVerifierProgram, UnreadableFlashGetsNoReply) {
    Module m;
    const sim::RunResult result = m.run({{sim::kFlashSize - 4, 8}});
    EXPECT_NE(result.outcome, sim::RunResult::StepLimit);
    EXPECT_TRUE(m.frames.empty());
}

}  // namespace
