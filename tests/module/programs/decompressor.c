/* A small decompressor: run-length and back-reference codes over a byte
 * stream held in data RAM, the output hashed and its first bytes sent. */
#include "program.h"
#include "report.h"

/* Codes: 0x00-0x7F n: the next n + 1 bytes as they are; 0x80-0xFF n: copy
 * (n & 0x7F) + 3 bytes from `distance` (the next byte + 1) back. */
static const uint8_t packed[] = {
    0x05, 'p', 'e', 'l', 'o', 'r', 'u', 0x82, 0x05, 0x03, 's', ' ', 'w', 'i',
    0x90, 0x03, 0x01, '-', '-', 0x85, 0x01, 0x00, '!', 0xFF, 0x14,
};

static uint8_t out[512];

void program_main(void) {
    uint32_t in = 0, length = 0;
    while (in < sizeof packed && length < sizeof out) {
        const uint8_t code = packed[in++];
        if (code < 0x80) {
            for (uint32_t n = 0; n <= code && in < sizeof packed && length < sizeof out; ++n) out[length++] = packed[in++];
        } else {
            const uint32_t distance = (uint32_t)packed[in++] + 1;
            if (distance > length) break;
            for (uint32_t n = 0; n < (code & 0x7Fu) + 3 && length < sizeof out; ++n, ++length)
                out[length] = out[length - distance];
        }
    }
    uint32_t hash = 5381;
    for (uint32_t i = 0; i < length; ++i) hash = hash * 33 + out[i];
    report(length);
    report(hash);
    for (uint32_t i = 0; i < 64; i += 4)
        report((uint32_t)out[i] | (uint32_t)out[i + 1] << 8 | (uint32_t)out[i + 2] << 16 | (uint32_t)out[i + 3] << 24);
    report_send();
    hang();
}
