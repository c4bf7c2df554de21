// Little-endian 32-bit words in request payloads.
#pragma once

#include <stdint.h>

// Shifts give the same byte order on any host and need no alignment: 1024 becomes 00 04 00 00.
inline void put_le32(unsigned char* out, uint32_t value) {
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
}

// Fills exactly 16 bytes, which out must have room for.
inline void put_block_header(unsigned char* out, uint32_t data_size, uint32_t sequence) {
    put_le32(out, data_size);
    put_le32(out + 4, sequence);
    put_le32(out + 8, 0);
    put_le32(out + 12, 0);
}
