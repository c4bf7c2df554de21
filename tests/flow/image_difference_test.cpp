// The difference of two images: whatever the two, the old image and the
// difference give back the new one exactly; for two builds of one program
// (an object added early, so that every address after it moves, and one
// replaced) it packs to a small part of the new image; a difference cut
// short or pointing outside the old image is refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "update/image_difference.h"
#include "program_builds.h"

namespace {

using Bytes = std::vector<unsigned char>;

size_t deflated(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
    return size;
}

Bytes random(size_t size, uint32_t seed) {
    Bytes out(size);
    for (auto& b : out) b = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 16);
    return out;
}

TEST(ImageDifference, RebuildsTheNewImageExactly) {
    const Bytes old_build = program_build(600, 0, false);
    const struct {
        const char* name;
        Bytes old_image, new_image;
    } cases[] = {
        {"next build", old_build, program_build(600, 3000, true)},
        {"the same", old_build, old_build},
        {"unrelated", random(50000, 1), random(60000, 2)},
        {"from nothing", {}, random(5000, 3)},
        {"to nothing", random(5000, 3), {}},
        {"shorter", old_build, Bytes(old_build.begin() + 1000, old_build.end() - 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes difference = make_difference(c.old_image, c.new_image);
        EXPECT_EQ(apply_difference(c.old_image, difference), c.new_image);
    }
}

// Moved code differs in its addresses by one constant: the differences are
// mostly zeros. Deflated, the difference is a few per cent of the deflated
// new build (an exact-match differ would send every moved call anew).
TEST(ImageDifference, PacksTheNextBuildSmall) {
    const Bytes old_build = program_build(1200, 0, false), new_build = program_build(1200, 3000, true);
    ASSERT_GT(new_build.size(), 400000u);
    const size_t difference = deflated(make_difference(old_build, new_build));
    const size_t whole = deflated(new_build);
    EXPECT_LT(difference * 20, whole) << difference << " of " << whole;
}

TEST(ImageDifference, RefusesACorruptDifference) {
    const Bytes old_image = random(9000, 4), new_image = random(9000, 5);
    Bytes difference = make_difference(old_image, new_image);
    EXPECT_FALSE(apply_difference(old_image, Bytes(difference.begin(), difference.end() - 1)).has_value());
    // One record that adds past the old image's end.
    Bytes past{0x10, 0x27, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    past.resize(12 + 10000);
    EXPECT_FALSE(apply_difference(old_image, past).has_value());
}

}  // namespace
