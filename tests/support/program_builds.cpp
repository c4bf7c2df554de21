/*
 * Builds a program image in memory: pseudo-random bodies first, then a start address for each,
 * then the bytes with the calls written out. All randomness comes from fixed seeds, so two builds
 * with different arguments differ only by what the arguments change and by the addresses that move
 * with it.
 */
#include "program_builds.h"

#include <cstddef>

using std::size_t;

namespace {

// Advances the caller's state and drops the low eight bits, which repeat with short periods in a
// generator modulo a power of two.
uint32_t nextRandom(uint32_t& x) {
    x = x * 1103515245u + 12345u;
    return x >> 8;
}

}  // namespace

std::vector<unsigned char> program_build(int functions, uint32_t added, bool replaced) {
    std::vector<std::vector<unsigned char>> bodies;
    std::vector<std::vector<int>> calls;
    uint32_t x = 7;
    for (int f = 0; f < functions; ++f) {
        std::vector<unsigned char> body(200 + nextRandom(x) % 600);
        // Each body has a generator of its own, so replacing function 40 changes its bytes but not
        // its length or calls, which are drawn from x.
        uint32_t y = f == 40 && replaced ? 999 : static_cast<uint32_t>(f);
        for (auto& b : body) b = static_cast<unsigned char>(nextRandom(y) % 7 == 0 ? nextRandom(y) : "\x12\xc1\xf0\x0c\x02\x1d"[nextRandom(y) % 6]);
        bodies.push_back(body);
        std::vector<int> called;
        for (int c = 0; c < 6; ++c) called.push_back(static_cast<int>(nextRandom(x) % static_cast<uint32_t>(functions)));
        calls.push_back(called);
    }
    // Inserted after all drawing is done, so the other functions keep their bytes and calls. There
    // must be at least two functions by now.
    if (added > 0) {
        bodies.insert(bodies.begin() + 2, std::vector<unsigned char>(added, 0x5C));
        calls.insert(calls.begin() + 2, std::vector<int>{});
    }
    // Addresses are settled before any byte is written because a call may name a later function.
    // Each call takes 5 bytes: one for the call, four for the address.
    std::vector<uint32_t> start;
    uint32_t at = 0x40200000;
    for (size_t f = 0; f < bodies.size(); ++f) {
        start.push_back(at);
        at += static_cast<uint32_t>(bodies[f].size() + 5 * calls[f].size());
    }
    std::vector<unsigned char> image;
    for (size_t f = 0; f < bodies.size(); ++f) {
        image.insert(image.end(), bodies[f].begin(), bodies[f].end());
        for (int called : calls[f]) {
            // Call numbers were drawn before the insertion: 0 and 1 still fit, while old function
            // 2 now sits at index 3.
            const size_t target = added > 0 && called >= 2 ? static_cast<size_t>(called) + 1 : static_cast<size_t>(called);
            image.push_back(0xC5);  // a call, then its target's address
            for (int i = 0; i < 4; ++i) image.push_back(static_cast<unsigned char>(start[target] >> (8 * i)));
        }
    }
    return image;
}

