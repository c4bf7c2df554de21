// Verification of what the flash holds, on the module itself.
//
// Reading a copy back over the 9600-baud line would take as long as writing
// it. Instead espcomm_verify_copies loads the flash verifier
// (flash_verifier_program.h) with the RAM upload, lets the loader start it
// and reads its one reply frame (16 bytes of MD5 per copy) with the SLIP
// layer; each digest is compared with the MD5 of the image computed here.
// The session must be open (or openable); it is left as the RAM upload left
// it, and after a reply the module waits in the program's endless loop
// until "WRUN" or "WPRG" resets it. Mismatches and a missing reply are
// logged at level 0. Caller: the raw update and the raw verification, on
// one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "loader/flash_verifier_program.h"

// How long the reply may take: the port's usual 2000 ms plus 4 ms for each
// KiB the module reads and hashes before it answers (a tenth of the speed
// its ROM routines manage at 80 MHz, so about 10 s for two copies of 1 MiB).
inline constexpr int flash_verify_reply_timeout_ms(uint64_t bytes_hashed) {
    return 2000 + static_cast<int>(bytes_hashed / 1024 * 4);
}

struct FlashVerification {
    bool replied = false;         // the program's reply came whole
    std::vector<int> mismatched;  // the copies (0, 1) whose digest differs
    bool passed() const { return replied && mismatched.empty(); }
};

// Checks that the image lies at each offset (one or two copies).
FlashVerification espcomm_verify_copies(const unsigned char* image, uint32_t size, std::span<const uint32_t> offsets);

// The MD5 of a buffer, computed here.
Md5Digest md5_of(const unsigned char* data, std::size_t size);
// A digest as 32 lower-case hexadecimal digits, as the log shows it.
std::string md5_text(const Md5Digest& digest);
