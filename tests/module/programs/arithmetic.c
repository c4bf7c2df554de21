/* Arithmetic at 8, 16, 32 and 64 bits over values at the edges of each
 * width, libgcc's helpers included (64-bit shifts and multiplies, 64-bit
 * division, bit counts); shifts by variable amounts; signed and unsigned
 * compares. */
#include "program.h"
#include "report.h"

static const uint32_t seeds[] = {0, 1, 2, 3, 7, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x12345678,
                                 0x7FFFFFFF, 0x80000000, 0xDEADBEEF, 0xFFFFFFFF};
#define SEEDS (sizeof seeds / sizeof seeds[0])

void program_main(void) {
    for (uint32_t i = 0; i < SEEDS; ++i) {
        /* 7 and 16 share no factor, so the second index visits each seed once as i runs: i = 1
           pairs seed 1 with index 10, 0xFFFF. */
        const uint32_t a = opaque(seeds[i]), b = opaque(seeds[(i * 7 + 3) % SEEDS]);
        const int32_t sa = (int32_t)a, sb = (int32_t)b;
        const uint8_t a8 = (uint8_t)a, b8 = (uint8_t)b;
        const int16_t s16 = (int16_t)a, t16 = (int16_t)b;
        /* Sum and product wrap to 8 bits in the low two bytes; the sign-extended a8 fills the
           upper half, so 0x80 gives 0xFF80 there. */
        report((uint32_t)(uint8_t)(a8 + b8) | (uint32_t)(uint8_t)(a8 * b8) << 8 | (uint32_t)(int8_t)a8 << 16);
        report((uint32_t)(int32_t)(int16_t)(s16 * t16) ^ (uint32_t)(uint16_t)(s16 - t16) << 16);
        report((uint32_t)((int32_t)s16 * (int32_t)t16));
        /* Without the 32-bit cast both factors would promote to int, which 0xFFFF * 0xFFFF
           overflows. */
        report((uint32_t)((uint16_t)a * (uint32_t)(uint16_t)b));
        report(a + b);
        report(a - b);
        report(a * b);
        report(a ^ (b << 3) ^ (b << 1));
        report((uint32_t)(-sa));
        report((uint32_t)(sa < 0 ? -sa : sa));
        const uint32_t n = opaque(b & 31);
        report(a << n);
        report(a >> n);
        report((uint32_t)(sa >> n));
        /* Rotates left; n = 0 takes its own branch because a shift by 32 is undefined. */
        report((a << n) | (n ? a >> (32 - n) : 0));
        /* The OR-ed bits keep zero away from clz and ctz, whose results are undefined for it. */
        report((uint32_t)__builtin_clz(a | 1) ^ (uint32_t)__builtin_ctz(a | 0x80000000u) << 8 ^
               (uint32_t)__builtin_popcount(a) << 16);
        report(__builtin_bswap32(a));
        report((a < b) | (sa < sb) << 1 | (a <= b) << 2 | (sa <= sb) << 3 | (a == b) << 4 | (sa > 100) << 5 |
               (a >= 65536u) << 6 | (sa < -1) << 7);
        report(a > b ? a : b);
        report((uint32_t)(sa < sb ? sa : sb));
        const uint64_t wa = (uint64_t)a << 32 | b, wb = (uint64_t)opaque(b * 2654435761u) << 32 | (a ^ 0x55555555u);
        const int64_t swa = (int64_t)wa, swb = (int64_t)wb;
        report64(wa + wb);
        report64(wa - wb);
        report64(wa * wb);
        report64((uint64_t)a * b);
        report64((uint64_t)((int64_t)sa * sb));
        /* n + 7 runs from 7 to 38, so the shift falls on both sides of the 32-bit word boundary. */
        report64(wa << (n + 7));
        report64(wa >> (n + 9));
        report64((uint64_t)(swa >> (n * 2)));
        report((wa < wb) | (swa < swb) << 1 | (wa == wb) << 2);
        /* The divisor is the top 24 bits of wb: the test keeps out zero, and the signed division
           gets a positive divisor, never -1. */
        if (wb >> 40 != 0) {
            report64(wa / (wb >> 40));
            report64(wa % (wb >> 40));
            report64((uint64_t)(swa / (int64_t)(wb >> 40)));
        }
    }
    report_send();
    hang();
}
