// Packaged images (.rom) for tests, and the blocks the device should get
// from one, written out independently of the code under test.
#pragma once

#include <cstdint>
#include <vector>

// `leading` bytes, the payload, then the 4-byte little-endian length field.
std::vector<uint8_t> romImage(const std::vector<uint8_t>& leading, const std::vector<uint8_t>& payload,
                              uint32_t length_field);
// The same with the length field that covers the payload and itself.
std::vector<uint8_t> romImage(const std::vector<uint8_t>& leading, const std::vector<uint8_t>& payload);

// The blocks of a region (payload and length field): whole 262-byte blocks
// of the payload, then, unless the payload is a whole number of them, the
// rest of the region up to 262 bytes.
std::vector<std::vector<uint8_t>> romBlocks(const std::vector<uint8_t>& region);

// "PROG", 0xC0, then each block SLIP-escaped and ended by 0xC0.
std::vector<uint8_t> romWire(const std::vector<std::vector<uint8_t>>& blocks);
