// What the fast update sends and has copied, worked out from the sector
// digests: runs of differing sectors of the first copy (grown where the
// module's loader would erase more than the run), and the second copy's
// sectors to copy (with any the first copy's erase reaches).
#include <gtest/gtest.h>

#include <set>

#include "flow/fast_update_plan.h"
#include "loader/flash_verify.h"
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
    // A full first copy ends where the second begins: the erase of its last
    // sector reaches the second copy's first, which is then copied again.
    {"LastSectorOfAFullCopy", 0x100000, {255}, {}, {{255, 1, 4096}}, {0}},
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

// The image's own sector digests: the last one over its bytes only.
TEST(ImageSectorDigests, CoverEachSectorAndThePartialLastOne) {
    const std::vector<uint8_t> image = patternImage(4096 + 5, 3);
    const std::vector<Md5Digest> digests = image_sector_digests(image);
    ASSERT_EQ(digests.size(), 2u);
    EXPECT_EQ(digests[0], md5_of(image.data(), 4096));
    EXPECT_EQ(digests[1], md5_of(image.data() + 4096, 5));
}

}  // namespace
