/* The arithmetic helpers the compiler calls for this core that Debian's
 * libgcc for it lacks: 32-bit division (the core has no divider), the
 * 32 x 32 -> 64 and 64-bit multiplies, and 64-bit division on top of
 * libgcc's __udivmoddi4 / __divmoddi4. Division is by shift and subtract:
 * up to 32 steps, fine for the few divisions a program here makes. The
 * linker keeps only those a program uses. */
#include <stdint.h>

uint32_t __udivsi3(uint32_t n, uint32_t d);
uint32_t __umodsi3(uint32_t n, uint32_t d);
int32_t __divsi3(int32_t n, int32_t d);
uint64_t __umulsidi3(uint32_t a, uint32_t b);
uint64_t __muldi3(uint64_t a, uint64_t b);
uint64_t __udivdi3(uint64_t n, uint64_t d);
uint64_t __umoddi3(uint64_t n, uint64_t d);
int64_t __divdi3(int64_t n, int64_t d);
uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t *rem);
int64_t __divmoddi4(int64_t n, int64_t d, int64_t *rem);

/* n / d and n % d; a division by zero answers all ones and n, as no trap
 * is there to raise. */
static uint32_t divide(uint32_t n, uint32_t d, uint32_t *rem) {
    if (d == 0) {
        *rem = n;
        return 0xFFFFFFFFu;
    }
    uint32_t q = 0, r = 0;
    for (int bit = 31; bit >= 0; --bit) {
        r = r << 1 | ((n >> bit) & 1);
        if (r >= d) {
            r -= d;
            q |= 1u << bit;
        }
    }
    *rem = r;
    return q;
}

uint32_t __udivsi3(uint32_t n, uint32_t d) {
    uint32_t r;
    return divide(n, d, &r);
}

uint32_t __umodsi3(uint32_t n, uint32_t d) {
    uint32_t r;
    divide(n, d, &r);
    return r;
}

int32_t __divsi3(int32_t n, int32_t d) {
    const uint32_t un = n < 0 ? 0u - (uint32_t)n : (uint32_t)n, ud = d < 0 ? 0u - (uint32_t)d : (uint32_t)d;
    uint32_t r;
    const uint32_t q = divide(un, ud, &r);
    return (int32_t)((n < 0) != (d < 0) ? 0u - q : q);
}

/* The core multiplies 32 x 32 -> low 32 only (mull): the high half from
 * 16-bit pieces. */
uint64_t __umulsidi3(uint32_t a, uint32_t b) {
    const uint32_t al = a & 0xFFFF, ah = a >> 16, bl = b & 0xFFFF, bh = b >> 16;
    const uint32_t low = al * bl, mid1 = al * bh, mid2 = ah * bl, high = ah * bh;
    const uint32_t mid = (low >> 16) + (mid1 & 0xFFFF) + (mid2 & 0xFFFF);
    const uint32_t result_low = (low & 0xFFFF) | mid << 16;
    const uint32_t result_high = high + (mid1 >> 16) + (mid2 >> 16) + (mid >> 16);
    return (uint64_t)result_high << 32 | result_low;
}

uint64_t __muldi3(uint64_t a, uint64_t b) {
    const uint32_t al = (uint32_t)a, bl = (uint32_t)b;
    const uint64_t low = __umulsidi3(al, bl);
    const uint32_t cross = (uint32_t)(a >> 32) * bl + al * (uint32_t)(b >> 32);
    return low + ((uint64_t)cross << 32);
}

uint64_t __udivdi3(uint64_t n, uint64_t d) { return __udivmoddi4(n, d, 0); }

uint64_t __umoddi3(uint64_t n, uint64_t d) {
    uint64_t r;
    __udivmoddi4(n, d, &r);
    return r;
}

int64_t __divdi3(int64_t n, int64_t d) {
    int64_t r;
    return __divmoddi4(n, d, &r);
}
