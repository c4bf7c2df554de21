// The difference of two images: whatever the two, the old image and the
// difference give back the new one exactly; for two builds of one program
// (an object added early, so that every address after it moves, and one
// replaced) it packs to a small part of the new image; a difference cut
// short or pointing outside the old image is refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "flow/image_difference.h"

namespace {

using Bytes = std::vector<unsigned char>;

uint32_t nextRandom(uint32_t& x) {
    x = x * 1103515245u + 12345u;
    return x >> 8;
}

// A program of `functions` functions: code-like bytes with calls that name
// other functions by their absolute address. `added` puts a new function
// of that size before the third; `replaced` gives function 40 other code.
Bytes program(int functions, uint32_t added, bool replaced) {
    std::vector<Bytes> bodies;
    std::vector<std::vector<int>> calls;
    uint32_t x = 7;
    for (int f = 0; f < functions; ++f) {
        Bytes body(200 + nextRandom(x) % 600);
        uint32_t y = f == 40 && replaced ? 999 : static_cast<uint32_t>(f);
        for (auto& b : body) b = static_cast<unsigned char>(nextRandom(y) % 7 == 0 ? nextRandom(y) : "\x12\xc1\xf0\x0c\x02\x1d"[nextRandom(y) % 6]);
        bodies.push_back(body);
        std::vector<int> called;
        for (int c = 0; c < 6; ++c) called.push_back(static_cast<int>(nextRandom(x) % static_cast<uint32_t>(functions)));
        calls.push_back(called);
    }
    if (added > 0) {
        bodies.insert(bodies.begin() + 2, Bytes(added, 0x5C));
        calls.insert(calls.begin() + 2, std::vector<int>{});
    }
    std::vector<uint32_t> start;
    uint32_t at = 0x40200000;
    for (size_t f = 0; f < bodies.size(); ++f) {
        start.push_back(at);
        at += static_cast<uint32_t>(bodies[f].size() + 5 * calls[f].size());
    }
    Bytes image;
    for (size_t f = 0; f < bodies.size(); ++f) {
        image.insert(image.end(), bodies[f].begin(), bodies[f].end());
        for (int called : calls[f]) {
            const size_t target = added > 0 && called >= 2 ? static_cast<size_t>(called) + 1 : static_cast<size_t>(called);
            image.push_back(0xC5);  // a call, then its target's address
            for (int i = 0; i < 4; ++i) image.push_back(static_cast<unsigned char>(start[target] >> (8 * i)));
        }
    }
    return image;
}

size_t deflated(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
    return size;
}

Bytes random(size_t size, uint32_t seed) {
    Bytes out(size);
    for (auto& b : out) b = static_cast<unsigned char>(nextRandom(seed));
    return out;
}

TEST(ImageDifference, RebuildsTheNewImageExactly) {
    const Bytes old_build = program(600, 0, false);
    const struct {
        const char* name;
        Bytes old_image, new_image;
    } cases[] = {
        {"next build", old_build, program(600, 3000, true)},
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
    const Bytes old_build = program(1200, 0, false), new_build = program(1200, 3000, true);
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
