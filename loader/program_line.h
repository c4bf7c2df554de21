// The serial line while a program in the module's RAM owns it (the flash
// writer, the flash reader): the module's SLIP frames taken from it one by
// one and unescaped, the little-endian numbers they carry, and how long a
// number of bytes takes on the line at the session's rate. Used on the
// thread that runs the program's exchange.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

class ProgramLineFrames {
public:
    using Clock = std::chrono::steady_clock;

    // `most`: the escaped bytes kept of one frame; the rest is dropped (such
    // a frame cannot check).
    explicit ProgramLineFrames(size_t most = std::numeric_limits<size_t>::max()) : most_(most) {}

    // The next frame's body, unescaped (perhaps broken; empty frames are
    // skipped), or nothing once `deadline` has passed or the device went.
    std::optional<std::vector<unsigned char>> next(Clock::time_point deadline);
    // Whether any byte comes before `deadline` (it is kept for next()).
    bool awaitBytes(Clock::time_point deadline);

private:
    bool readMore(Clock::time_point deadline);

    size_t most_;
    std::vector<unsigned char> bytes_;
    size_t at_ = 0;
    std::vector<unsigned char> frame_;
    bool started_ = false;
};

// `bytes` bytes from `p`, lowest first.
uint32_t line_le(const unsigned char* p, int bytes);
// Milliseconds `bytes` take on the line at the session's rate (ten bits a byte).
int line_ms(size_t bytes);
