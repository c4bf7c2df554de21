/* Where the ROM loader starts a program: it arrives with the ROM's stack,
 * so only the program's own data needs setting up. The data's first values
 * travel behind the code in instruction RAM and are copied word by word (the
 * only access instruction RAM allows); the rest starts zeroed. */
#include <stdint.h>

#include "program.h"

extern uint32_t _data_load[], _data_start[], _data_end[], _bss_start[], _bss_end[];

__attribute__((noreturn, used)) void program_start(void) {
    const uint32_t *from = _data_load;
    for (uint32_t *to = _data_start; to < _data_end;) *to++ = *from++;
    for (uint32_t *to = _bss_start; to < _bss_end;) *to++ = 0;
    program_main();
    hang();
}

void hang(void) {
    for (;;) __asm__ volatile("");
}
