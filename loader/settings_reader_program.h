// The settings reader: a 68-byte ESP8266 program that, loaded into the
// module's RAM by the RAM upload (ram_upload.h) and started, reads the
// 1024-byte settings sector at flash 0x3F9000 with a ROM routine and sends it
// back as one SLIP frame, then waits in an endless loop. Its first 24 bytes
// are the words the code loads (sector address, block length, block count,
// the send and flash-read routines, the RAM buffer); the code starts at
// byte 24.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { SETTINGS_READER_PROGRAM_SIZE = 68 };
extern const unsigned char SettingsReaderProgram[SETTINGS_READER_PROGRAM_SIZE];
#define SETTINGS_READER_LOAD_ADDRESS 0x40100000u
#define SETTINGS_READER_ENTRY_ADDRESS 0x40100018u
// The reply: frame start, the sector, frame end.
enum { SETTINGS_READER_REPLY_SIZE = 1026, SETTINGS_SECTOR_SIZE = 1024 };

#ifdef __cplusplus
}
#endif
