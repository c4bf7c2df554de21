/* The module's ROM routines that our programs call, at the addresses of the
 * ESP8266 ROM's published symbol table. They follow the call0 convention and
 * may change a2..a11; what the compiler keeps across a call lives in
 * a12..a15 anyway. The flash routines take addresses and lengths in whole
 * words and answer 0 on success. */
#ifndef PELORUS_MODULE_ROM_H
#define PELORUS_MODULE_ROM_H

#include <stdint.h>

/* The ROM keeps its MD5 state here (88 bytes); its layout is the ROM's. */
struct MD5Context {
    uint32_t state[22];
};

#define ROM_ROUTINE(address, type) ((type)(address##u))

#define SPIUnlock ROM_ROUTINE(0x40004878, int (*)(void))
#define SPIEraseSector ROM_ROUTINE(0x40004A00, int (*)(uint32_t sector))
#define SPIWrite ROM_ROUTINE(0x40004A4C, int (*)(uint32_t flash, const void *ram, uint32_t length))
#define SPIRead ROM_ROUTINE(0x40004B1C, int (*)(uint32_t flash, void *ram, uint32_t length))
#define MD5Init ROM_ROUTINE(0x40009818, void (*)(struct MD5Context * context))
#define MD5Update ROM_ROUTINE(0x40009834, void (*)(struct MD5Context * context, const void *data, uint32_t length))
#define MD5Final ROM_ROUTINE(0x40009900, void (*)(uint8_t digest[16], struct MD5Context * context))
/* One SLIP frame on the loader's line. */
#define send_packet ROM_ROUTINE(0x40003C80, void (*)(const void *data, uint32_t length))

#endif
