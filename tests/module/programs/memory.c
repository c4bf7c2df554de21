/* Byte and half-word memory: stores and loads of every width and sign at
 * every offset of data RAM words, and a copy through unaligned byte
 * pointers. */
#include "program.h"
#include "report.h"

static volatile uint8_t bytes[64];
static volatile uint16_t halves[16];
static volatile int8_t signed_bytes[8];
static volatile int16_t signed_halves[8];

void program_main(void) {
    for (uint32_t i = 0; i < sizeof bytes; ++i) bytes[i] = (uint8_t)(opaque(i) * 37 + 11);
    for (uint32_t i = 0; i < 16; ++i) halves[i] = (uint16_t)(opaque(i) * 4099 + 0x8001);
    for (uint32_t i = 0; i < 8; ++i) {
        signed_bytes[i] = (int8_t)(0x70 + opaque(i) * 9);
        signed_halves[i] = (int16_t)(0x7FF0 + opaque(i) * 0x1234);
    }
    for (uint32_t i = 0; i + 4 <= sizeof bytes; i += 3)
        report((uint32_t)bytes[i] | (uint32_t)bytes[i + 1] << 8 | (uint32_t)bytes[i + 2] << 16 | (uint32_t)bytes[i + 3] << 24);
    for (uint32_t i = 0; i < 16; i += 2) report((uint32_t)halves[i] << 16 | halves[i + 1]);
    for (uint32_t i = 0; i < 8; ++i) report((uint32_t)(int32_t)signed_bytes[i] ^ (uint32_t)(int32_t)signed_halves[i]);
    uint8_t copy[29];
    for (uint32_t i = 0; i < sizeof copy; ++i) copy[i] = bytes[opaque(i) * 2 + 1];
    uint32_t sum = 0;
    for (uint32_t i = 0; i < sizeof copy; ++i) sum = sum * 31 + copy[i];
    report(sum);
    report_send();
    hang();
}
