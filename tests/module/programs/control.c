/* Control flow: a switch the compiler turns into a jump table, calls
 * through function pointers, recursion, and structs with bit-fields. */
#include "program.h"
#include "report.h"

static uint32_t pick(uint32_t k) {
    switch (k) {
    case 0: return 0x1111;
    case 1: return 0x2222 + k;
    case 2: return 0x3333;
    case 3: return k * 0x101;
    case 4: return 0x5555;
    case 5: return 0x6666 ^ k;
    case 6: return 0x7777;
    case 7: return 0x8888;
    case 9: return 0x9999;
    case 11: return 0xAAAA;
    /* Takes the gaps at 8 and 10 and whatever exceeds 11: 8 gives 0x800000. */
    default: return k << 20;
    }
}

static uint32_t add(uint32_t a, uint32_t b) { return a + b; }
static uint32_t mix(uint32_t a, uint32_t b) { return (a ^ b) * 33; }
/* The second mask turns a right shift by 32 into one by 0, so a count of 0 gives a | a, which is
   a. */
static uint32_t rot(uint32_t a, uint32_t b) { return (a << (b & 31)) | (a >> ((32 - (b & 31)) & 31)); }
static uint32_t (*const operations[])(uint32_t, uint32_t) = {add, mix, rot};

/* Ends because each call lowers m, or keeps m and lowers n; (2, 3) gives 9. */
static uint32_t ackermann(uint32_t m, uint32_t n) {
    if (m == 0) return n + 1;
    if (n == 0) return ackermann(m - 1, 1);
    return ackermann(m - 1, ackermann(m, n - 1));
}

static uint32_t fibonacci(uint32_t n) { return n < 2 ? n : fibonacci(n - 1) + fibonacci(n - 2); }

/* The widths add up to 32 bits. */
struct packed_fields {
    uint32_t low : 3;
    int32_t signed_part : 5;
    uint32_t middle : 11;
    uint32_t flag : 1;
    int32_t rest : 12;
};

void program_main(void) {
    for (uint32_t k = 0; k < 14; ++k) report(pick(opaque(k)));
    uint32_t v = opaque(0x9E3779B9u);
    for (uint32_t i = 0; i < 12; ++i) {
        /* Each result is the next input, so a wrong step also disturbs the values after it; i % 3
           takes add, mix and rot in turn. */
        v = operations[opaque(i) % 3](v, i * 5 + 1);
        report(v);
    }
    report(ackermann(opaque(2), opaque(3)));
    report(fibonacci(opaque(15)));
    volatile struct packed_fields f = {0};
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t x = opaque(i * 0x2F1D3B5u);
        f.low = x;
        f.signed_part = (int32_t)(x >> 3);
        f.middle = x >> 8;
        f.flag = x >> 19;
        f.rest = (int32_t)(x >> 20);
        /* A negative signed_part is sign-extended before the shift: for i = 1, low is 5 and
           signed_part -10, which gives 0xFFFFFFB5. */
        report((uint32_t)f.low | (uint32_t)f.signed_part << 3 | (uint32_t)f.flag << 31);
        report((uint32_t)f.middle ^ (uint32_t)f.rest);
    }
    report_send();
    hang();
}
