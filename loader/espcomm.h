// Command exchange with the radio module's ROM loader.
//
// One request, one response: espcomm_send_command frames a command and its
// payload as a SLIP frame (END, escaped 8-byte header, escaped payload, END),
// sends it on the native port (link/serialport.h, link/slip.h), reads the
// response frame and returns its 32-bit value, or 0 for any failure. With
// RECEIVE_ONLY nothing is sent and only the next response is read.
//
// State (module-wide, one instance each): the request header, whose checksum
// the caller stores before each call (espcomm_xor_checksum over the region
// its command covers); the last response header; the last response data
// part; and two mode flags that lower the level of some log lines while the
// session synchronises (espcomm_syncing) or while data blocks go out
// (espcomm_bulk_transfer). Callers: the loader session, the flash and RAM
// uploads. Exchanges never overlap: one thread, one call at a time.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    FLASH_DOWNLOAD_BEGIN = 0x02,
    FLASH_DOWNLOAD_DATA = 0x03,
    FLASH_DOWNLOAD_FINISH = 0x04,
    RAM_DOWNLOAD_BEGIN = 0x05,
    RAM_DOWNLOAD_FINISH = 0x06,
    RAM_DOWNLOAD_DATA = 0x07,
    LOADER_SYNC = 0x08,
    SET_FLASH_PARAMS = 0x0B,
    // Never sent: only read the next response.
    RECEIVE_ONLY = 0xFF,
};

// 8 bytes on the line, little-endian; encoded field by field, so the layout
// in memory does not matter.
typedef struct LoaderRequestHeader {
    uint8_t direction;  // 0: request
    uint8_t command;
    uint16_t size;      // payload length
    uint32_t checksum;  // stored by the caller
} LoaderRequestHeader;

typedef struct LoaderResponseHeader {
    uint8_t direction;  // 1: response
    uint8_t command;    // the command answered
    uint16_t size;      // data part length
    uint32_t value;
} LoaderResponseHeader;

enum { LOADER_HEADER_SIZE = 8 };

extern LoaderRequestHeader espcomm_request;
extern LoaderResponseHeader espcomm_response;
// The data part of the last response that had one (exactly its size), kept
// until the next such response.
extern unsigned char* espcomm_response_data;
extern int espcomm_syncing;
extern int espcomm_bulk_transfer;

// timeout_ms bounds only the wait for the response's first END; 0 keeps the
// port's current time-out.
uint32_t espcomm_send_command(uint8_t command, const unsigned char* payload, uint16_t size, int timeout_ms);

// 0xEF combined by exclusive or with every byte of the region.
uint32_t espcomm_xor_checksum(const unsigned char* data, uint16_t length);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
// Allocator of the response data part (malloc); replaceable so that the
// out-of-memory path can be exercised.
extern "C" void* (*espcomm_allocate)(std::size_t);
#endif
