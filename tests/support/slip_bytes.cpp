/*
 * Escapes bytes for SLIP in one pass over the input, so an inserted DB is not escaped again: C0 DB
 * becomes DB DC DB DD.
 */
#include "slip_bytes.h"

std::vector<uint8_t> slipEscaped(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    out.reserve(data.size());
    for (uint8_t b : data) {
        if (b == 0xC0) {
            out.insert(out.end(), {0xDB, 0xDC});
        } else if (b == 0xDB) {
            out.insert(out.end(), {0xDB, 0xDD});
        } else {
            out.push_back(b);
        }
    }
    return out;
}
