/*
 * Makes packaged image files and the byte stream expected from them. romImage appends the length
 * field, romBlocks cuts a region into blocks, and romWire turns such blocks into the framed
 * stream.
 */
#include "rom_image.h"

#include <algorithm>

#include "slip_bytes.h"

std::vector<uint8_t> romImage(const std::vector<uint8_t>& leading, const std::vector<uint8_t>& payload,
                              uint32_t length_field) {
    std::vector<uint8_t> file = leading;
    file.insert(file.end(), payload.begin(), payload.end());
    // Low byte first: 0x0000010A is appended as 0A 01 00 00.
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(length_field >> (8 * i)));
    return file;
}

std::vector<uint8_t> romImage(const std::vector<uint8_t>& leading, const std::vector<uint8_t>& payload) {
    // A payload of 262 bytes gets a field of 266.
    return romImage(leading, payload, static_cast<uint32_t>(payload.size() + 4));
}

std::vector<std::vector<uint8_t>> romBlocks(const std::vector<uint8_t>& region) {
    // The region must hold at least its 4-byte field, or this subtraction wraps round to a huge
    // size.
    const size_t payload = region.size() - 4;
    std::vector<std::vector<uint8_t>> blocks;
    size_t offset = 0;
    for (; offset + 262 <= payload; offset += 262)
        blocks.emplace_back(region.begin() + long(offset), region.begin() + long(offset + 262));
    // The last block runs on into the length field. A payload of 300 gives 262 and 42 bytes (38
    // and the field); one of 523 gives two of 262, the second with only the field's first byte;
    // one of 524 leaves the field out.
    if (offset < payload)
        blocks.emplace_back(region.begin() + long(offset), region.begin() + long(std::min(offset + 262, region.size())));
    return blocks;
}

std::vector<uint8_t> romWire(const std::vector<std::vector<uint8_t>>& blocks) {
    std::vector<uint8_t> wire{'P', 'R', 'O', 'G', 0xC0};
    for (const auto& block : blocks) {
        // Escaping removes 0xC0 from the block, so after the prefix that byte occurs only as an
        // end mark.
        const std::vector<uint8_t> escaped = slipEscaped(block);
        wire.insert(wire.end(), escaped.begin(), escaped.end());
        wire.push_back(0xC0);
    }
    return wire;
}
