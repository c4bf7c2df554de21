// What the fast update sends and has copied, worked out from the sector
// digests: runs of differing sectors of the first copy (grown where the
// module's loader would erase more than the run), and the second copy's
// sectors to copy. No erase of the loader reaches the second copy.
#include <gtest/gtest.h>

#include <set>

#include "update/fast_update_plan.h"
#include "loader/flash_upload.h"
#include "loader/flash_verify.h"
#include "sim/rom_loader.h"
#include "temp_file.h"

namespace {

using Sectors = std::set<uint32_t>;

struct PlanCase {
    const char* name;
    uint32_t size;
    Sectors first_differs, second_differs;
    std::vector<SectorRun> writes;
    std::vector<uint32_t> copies;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

const PlanCase kCases[] = {
    {"NothingDiffers", 20001, {}, {}, {}, {}},
    {"EverySectorOfBoth", 65536, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {{0, 16, 65536}},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    // The last, partial sector: its erase takes one more beyond the image, which is free.
    {"LastPartialSector", 20001, {4}, {}, {{4, 1, 3617}}, {}},
    // A lone sector: the loader erases two, so its neighbour is sent too.
    {"LoneSectorInside", 20001, {1}, {}, {{1, 2, 8192}}, {}},
    // Sectors 1 and 3 grow into one run; three sectors there erase four.
    {"TwoRunsGrowIntoOne", 24576, {1, 3}, {}, {{1, 4, 16384}}, {}},
    // Past the head of the first 64 KiB block the erase is exact.
    {"LongRunAcrossABlock", 0x30000, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32},
     {}, {{0, 33, 33 * 4096}}, {}},
    {"SecondCopyOnly", 20001, {}, {0, 3}, {}, {0, 3}},
    // A full first copy ends where the second begins: its last sector alone
    // would be erased with the second copy's first, so the one before goes too.
    {"LastSectorOfAFullCopy", 0x100000, {255}, {}, {{254, 2, 8192}}, {}},
    // Eleven sectors up to the end: an odd count in the last block's head.
    {"OddRunAtTheEndOfAFullCopy", 0x100000, {245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255}, {},
     {{244, 12, 12 * 4096}}, {}},
    // Grown back, the last run meets the one before and takes it in.
    {"LastRunMeetsTheOneBefore", 0x100000, {250, 253, 255}, {}, {{250, 6, 6 * 4096}}, {}},
    // A short last sector ends the image inside the first copy's room: its
    // erase may take the free sector after it.
    {"LastPartialSectorOfANearlyFullCopy", 0xFE001, {254}, {}, {{254, 1, 1}}, {}},
};

class Plan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plan, SendsTheDifferingRunsAndCopiesTheRest) {
    const PlanCase& c = GetParam();
    const std::vector<uint8_t> image = patternImage(c.size, 9);
    const std::vector<Md5Digest> sectors = image_sector_digests(image);
    ASSERT_EQ(sectors.size(), (c.size + 4095) / 4096);
    auto held = [&](const Sectors& differs) {
        std::vector<Md5Digest> digests = sectors;
        for (uint32_t s : differs) digests[s][0] ^= 0xFF;
        return digests;
    };
    const FastUpdatePlan plan =
        plan_fast_update(sectors, held(c.first_differs), held(c.second_differs), c.size, 0x001000, 0x101000);
    EXPECT_EQ(plan.writes, c.writes);
    EXPECT_EQ(plan.copies, c.copies);
    EXPECT_EQ(plan.nothingToDo(), c.writes.empty() && c.copies.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, Plan, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// For the flash writer, which erases sector by sector: exactly the sectors
// that differ, nothing grown, nothing copied again.
TEST(ExactPlan, TakesExactlyTheDifferingSectors) {
    const struct {
        const char* name;
        uint32_t size;
        Sectors first_differs, second_differs;
        std::vector<SectorRun> writes;
        std::vector<uint32_t> copies;
    } cases[] = {
        {"LoneSectorInside", 20001, {1}, {}, {{1, 1, 4096}}, {}},
        {"TwoRunsStayTwo", 24576, {1, 3}, {2}, {{1, 1, 4096}, {3, 1, 4096}}, {2}},
        {"LastPartialSector", 20001, {3, 4}, {}, {{3, 2, 4096 + 3617}}, {}},
        {"LastSectorOfAFullCopy", 0x100000, {255}, {}, {{255, 1, 4096}}, {}},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> image = patternImage(c.size, 9);
        const std::vector<Md5Digest> sectors = image_sector_digests(image);
        auto held = [&](const Sectors& differs) {
            std::vector<Md5Digest> digests = sectors;
            for (uint32_t s : differs) digests[s][0] ^= 0xFF;
            return digests;
        };
        const FastUpdatePlan plan = plan_fast_update(sectors, held(c.first_differs), held(c.second_differs), c.size,
                                                     0x001000, 0x101000, false);
        EXPECT_EQ(plan.writes, c.writes) << c.name;
        EXPECT_EQ(plan.copies, c.copies) << c.name;
    }
}

// Every run of differing sectors that ends at a full first copy's end, and
// every pair of runs in its last block and a half: the loader's erases
// (as the simulated ROM counts them) cover every differing sector, no sector
// of the image outside the runs, and nothing from the second copy's offset on.
TEST(LoaderErase, NeverReachesTheSecondCopy) {
    constexpr uint32_t kFirstOffset = 0x001000, kSecondOffset = 0x101000;
    for (const uint32_t size : {0x100000u, 0xFF001u}) {
        const std::vector<uint8_t> image = patternImage(size, 5);
        const std::vector<Md5Digest> sectors = image_sector_digests(image);
        const auto count = static_cast<uint32_t>(sectors.size());
        std::vector<Md5Digest> held = sectors;
        auto check = [&](const Sectors& differs) {
            for (uint32_t s : differs) held[s][0] ^= 0xFF;
            const FastUpdatePlan plan =
                plan_fast_update(sectors, held, sectors, size, kFirstOffset, kSecondOffset);
            for (uint32_t s : differs) held[s][0] ^= 0xFF;
            std::set<uint32_t> written, erased;
            for (const SectorRun& run : plan.writes) {
                const uint32_t offset = kFirstOffset + run.first * 4096;
                const sim::SectorRange range =
                    sim::romEraseSectors(offset, espcomm_erase_layout(run.bytes, offset).erase_size);
                for (uint32_t s = 0; s < run.count; ++s) written.insert(run.first + s);
                for (uint64_t s = 0; s < range.count; ++s) erased.insert(range.first + static_cast<uint32_t>(s));
            }
            const std::string name = "size " + std::to_string(size) + ", first differing " +
                                     std::to_string(*differs.begin()) + ", last " + std::to_string(*differs.rbegin());
            for (uint32_t s : differs) ASSERT_TRUE(written.count(s)) << name << ": sector " << s << " not sent";
            for (uint32_t flash : erased) {
                ASSERT_LT(flash, kSecondOffset / 4096) << name << ": the second copy erased";
                const uint32_t s = flash - kFirstOffset / 4096;
                if (s < count) {
                    ASSERT_TRUE(written.count(s)) << name << ": sector " << s << " erased, not sent";
                }
            }
            EXPECT_TRUE(plan.copies.empty()) << name;
        };
        for (uint32_t first = 0; first < count; ++first) {
            Sectors run;
            for (uint32_t s = first; s < count; ++s) run.insert(s);
            check(run);
            if (HasFailure()) return;
        }
        const uint32_t from = count - 24;
        for (uint32_t a = from; a < count; ++a)
            for (uint32_t b = a; b < count; ++b)
                for (uint32_t c = b + 2; c < count; ++c)
                    for (uint32_t d = c; d < count; ++d) {
                        Sectors runs;
                        for (uint32_t s = a; s <= b; ++s) runs.insert(s);
                        for (uint32_t s = c; s <= d; ++s) runs.insert(s);
                        check(runs);
                        if (HasFailure()) return;
                    }
    }
}

// The image's own sector digests: the last one over its bytes only.
TEST(ImageSectorDigests, CoverEachSectorAndThePartialLastOne) {
    const std::vector<uint8_t> image = patternImage(4096 + 5, 3);
    const std::vector<Md5Digest> digests = image_sector_digests(image);
    ASSERT_EQ(digests.size(), 2u);
    EXPECT_EQ(digests[0], md5_of(image.data(), 4096));
    EXPECT_EQ(digests[1], md5_of(image.data() + 4096, 5));
}

}  // namespace
