// The fast update's programs for the module's RAM, as the build compiled
// them: run by the simulator's interpreter the sector hasher answers with
// the MD5 of every sector and of each region, the flash copier copies
// exactly the listed sectors (erasing them first, as NOR flash needs) and
// answers with both regions' MD5.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <vector>

#include "loader/erased_sectors.h"
#include "loader/flash_copy_program.h"
#include "loader/flash_verifier_program.h"
#include "loader/flash_verify.h"
#include "loader/sector_hash_program.h"
#include "ram_program_module.h"
#include "sim/cpu.h"
#include "sim/protocol.h"
#include "slip_bytes.h"
#include "temp_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

using Module = RamProgramModule;

// Per sector, then the whole: the reply the tool expects for one region.
Bytes regionDigests(const Bytes& region) {
    Bytes body;
    for (size_t at = 0; at < region.size(); at += 4096) {
        const Bytes d = digestOf(region, at, 4096);
        body.insert(body.end(), d.begin(), d.end());
    }
    const Bytes whole = digestOf(region);
    body.insert(body.end(), whole.begin(), whole.end());
    return body;
}

class HashedSizes : public ::testing::TestWithParam<uint32_t> {};

// Two different regions, surrounded by bytes that must not be hashed.
TEST_P(HashedSizes, EverySectorAndEachRegionWhole) {
    const uint32_t size = GetParam();
    const Bytes first = patternImage(size, 1), second = patternImage(size, 2);
    Module m;
    for (uint32_t offset : {0x001000u, 0x101000u}) {
        ASSERT_TRUE(m.flash.overwrite(offset - 4, Bytes(4, 0x5A)));
        ASSERT_TRUE(m.flash.overwrite(offset + size, Bytes(4, 0xA5)));
    }
    ASSERT_TRUE(m.flash.overwrite(0x001000, first));
    ASSERT_TRUE(m.flash.overwrite(0x101000, second));
    const FlashRegion regions[] = {{0x001000, size}, {0x101000, size}};
    const sim::RunResult result = m.run(sector_hash_program_for(regions), kSectorHashEntryAddress);
    EXPECT_EQ(result.outcome, sim::RunResult::Hung) << result.text;
    ASSERT_EQ(m.frames.size(), 1u);
    Bytes body = regionDigests(first);
    const Bytes more = regionDigests(second);
    body.insert(body.end(), more.begin(), more.end());
    EXPECT_EQ(m.frames[0], frameOf(body));
}

INSTANTIATE_TEST_SUITE_P(Sizes, HashedSizes, ::testing::Values(1u, 3u, 4095u, 4096u, 4097u, 9001u, 0x100000u),
                         [](const auto& info) { return std::to_string(info.param); });

// The listed sectors of the target become the source's, erased first (the
// target holds old data that a write alone would only AND); the others keep
// what they held. Each erase delays the reply. A source whose digest is not
// the one expected (the first copy did not take the image) is not copied:
// the target, the last good copy, stays as it was, and the reply says why.
TEST(FlashCopier, CopiesTheListedSectorsOfAnExpectedSourceAndAnswersWithBothDigests) {
    const uint32_t size = 4 * 4096 + 3;  // five sectors, the last of 3 bytes
    const struct {
        const char* name;
        std::vector<uint32_t> sectors;
        bool source_as_expected;
    } cases[] = {{"none", {}, true},
                 {"one inside", {2}, true},
                 {"first and partial last", {0, 4}, true},
                 {"all", {0, 1, 2, 3, 4}, true},
                 {"all, from a source that does not hold the image", {0, 1, 2, 3, 4}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Module m;
        const Bytes source = patternImage(size, 5);
        const Bytes old = patternImage(5 * 4096, 6);
        ASSERT_TRUE(m.flash.overwrite(0x001000, source));
        ASSERT_TRUE(m.flash.overwrite(0x101000, old));
        Bytes image = source;
        if (!c.source_as_expected) image[size - 1] ^= 0x10;  // its last byte did not hold
        const sim::RunResult result = m.run(
            flash_copy_program_for(0x001000, 0x101000, size, c.sectors, md5_of(image.data(), image.size())),
            kFlashCopyEntryAddress);
        EXPECT_EQ(result.outcome, sim::RunResult::Hung) << result.text;

        Bytes expected(old.begin(), old.end());
        for (uint32_t s : c.source_as_expected ? c.sectors : std::vector<uint32_t>{}) {
            // The sector is erased whole, then the source's bytes written (to a whole word).
            std::fill(expected.begin() + s * 4096, expected.begin() + (s + 1) * 4096, 0xFF);
            const uint32_t end = std::min(size, (s + 1) * 4096);
            std::copy(source.begin() + s * 4096, source.begin() + end, expected.begin() + s * 4096);
        }
        Bytes target;
        ASSERT_TRUE(m.flash.read(0x101000, 5 * 4096, target));
        EXPECT_EQ(target, expected);
        ASSERT_EQ(m.frames.size(), 1u);
        Bytes body = digestOf(source);
        const Bytes now = digestOf(Bytes(target.begin(), target.begin() + size));
        body.insert(body.end(), now.begin(), now.end());
        EXPECT_EQ(m.frames[0], frameOf(body));
        EXPECT_EQ(m.worked[0], std::chrono::milliseconds(c.source_as_expected ? Module::kEraseMs * c.sectors.size() : 0));
    }
}

// A sector past the end of the flash stops the program without a reply.
TEST(FlashCopier, ATargetOutsideTheFlashGetsNoReply) {
    Module m;
    const std::vector<uint32_t> sectors = {0};
    const sim::RunResult result =
        m.run(flash_copy_program_for(0x001000, sim::kFlashSize, 4096, sectors, md5_of(m.flash.bytes().data() + 0x001000, 4096)),
              kFlashCopyEntryAddress);
    EXPECT_EQ(result.outcome, sim::RunResult::Faulted);
    EXPECT_TRUE(m.frames.empty());
}

}  // namespace

namespace {

// The digests the sector hasher would send for `region`.
RegionDigests digestsOf(const Bytes& region) {
    RegionDigests digests;
    for (size_t at = 0; at < region.size(); at += 4096) {
        const size_t length = std::min<size_t>(4096, region.size() - at);
        digests.sectors.push_back(md5_of(region.data() + at, length));
    }
    digests.whole = md5_of(region.data(), region.size());
    return digests;
}

}  // namespace

// A copy's length is where its last sector that is not all 0xFF ends: an
// erased sector between two written ones belongs to it, a single byte that
// is not 0xFF makes its sector used, and a region's shorter last sector
// counts by its own bytes.
TEST(ErasedSectors, UsedLengthEndsAtTheLastSectorThatIsNotErased) {
    const struct {
        const char* name;
        uint32_t region;
        std::vector<uint32_t> written;  // offsets of single bytes that are not 0xFF
        uint32_t used;
    } cases[] = {
        {"all erased", 4 * 4096, {}, 0},
        {"first byte", 4 * 4096, {0}, 4096},
        {"last byte of the second sector", 4 * 4096, {2 * 4096 - 1}, 2 * 4096},
        {"a hole between", 4 * 4096, {0, 2 * 4096 + 7}, 3 * 4096},
        {"the last sector", 4 * 4096, {4 * 4096 - 1}, 4 * 4096},
        {"a shorter last sector", 2 * 4096 + 10, {2 * 4096 + 9}, 2 * 4096 + 10},
        {"a shorter last sector erased", 2 * 4096 + 10, {5}, 4096},
    };
    for (const auto& c : cases) {
        Bytes region(c.region, 0xFF);
        for (uint32_t at : c.written) region[at] = 0x00;
        EXPECT_EQ(used_region_length(digestsOf(region), c.region), c.used) << c.name;
    }
}
