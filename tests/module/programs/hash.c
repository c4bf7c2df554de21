/* A hash over a table of bytes (FNV-1a and a CRC-32 computed bit by bit
 * and by a table the program builds). */
#include "program.h"
#include "report.h"

static uint32_t crc_table[256];

void program_main(void) {
    uint8_t text[200];
    for (uint32_t i = 0; i < sizeof text; ++i) text[i] = (uint8_t)(opaque(i) * 131 ^ (i >> 3));
    uint32_t fnv = 0x811C9DC5u;
    for (uint32_t i = 0; i < sizeof text; ++i) fnv = (fnv ^ text[i]) * 16777619u;
    report(fnv);
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < sizeof text; ++i) crc = crc_table[(crc ^ text[i]) & 0xFF] ^ (crc >> 8);
    report(crc ^ 0xFFFFFFFFu);
    report(crc_table[opaque(200)]);
    report_send();
    hang();
}
