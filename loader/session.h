// Loader session: what the ROM-loader client keeps between commands.
//
// State: LoaderSettings (port, baud rate, flash offset of the next upload,
// chip, and whether a session is open: the native port open and the ROM
// loader synchronised), one instance for the whole run, filled from text by
// the setters. The session puts the radio module into its ROM loader ("WPRG"),
// synchronises (eight LOADER_SYNC answers in a row, at most 3 reset cycles of
// 3 attempts), and sends it back to its firmware ("WRUN").
//
// States: Closed (no port), Port only (port open, no session: after a failed
// synchronisation or after espcomm_reset opened the port itself) and Open.
// In Port only, espcomm_open and espcomm_reset use the port that is already
// open when it is the configured one, and reopen it otherwise; no descriptor
// is ever left behind. Callers: the raw update, the settings readout, and the
// flash and RAM uploads (which open the session themselves).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum LoaderChip { CHIP_ESP8266 = 0, CHIP_ESP32 = 1 } LoaderChip;

typedef struct LoaderSettings {
    const char* port;  // own copy of the last text set; "" at start
    int32_t baudrate;
    uint32_t address;  // flash offset of the next flash upload
    LoaderChip chip;
    int session_open;
} LoaderSettings;

extern LoaderSettings espcomm_settings;

// The 36-byte sync payload and the answer value it asks for.
enum { LOADER_SYNC_PAYLOAD_SIZE = 36 };
extern const unsigned char espcomm_sync_payload[LOADER_SYNC_PAYLOAD_SIZE];
#define LOADER_SYNC_VALUE 0x20120707u

// Number texts follow strtol (base 10 and base 16), clamped to the signed
// 32-bit range; they always store and return 1.
int espcomm_set_port(const char* port);
int espcomm_set_baudrate(const char* text);
int espcomm_set_address(const char* text);
// "esp8266", "8266", "esp32", "32", case included; 0 for anything else.
int espcomm_set_chip(const char* text);

void espcomm_send_WPRG(void);
void espcomm_send_WRUN(void);

int espcomm_sync(void);
int espcomm_open(void);
// After a program from RAM has run the module no longer listens to its
// loader: restart it into the loader ("WPRG") on the port that is open and
// synchronise again. 1 when the session is open again.
int espcomm_restart_loader(void);
void espcomm_close(void);
int espcomm_reset(void);

#ifdef __cplusplus
}
#endif
