// SLIP framing pieces over the native serial port (serialport.h).
//
// The caller decides what makes a frame; this layer only escapes and sends
// data (0xC0 -> DB DC, 0xDB -> DB DD), sends one END byte (0xC0), receives an
// exact count of unescaped bytes (a raw 0xC0 inside the count is data), and
// expects one END byte. serialport_send_escaped sends buffers under 2048
// bytes escaped in one paced write and longer ones byte by byte;
// serialport_send_escaped_block sends any length in escaped pieces of up to
// 2048 bytes. Failures are logged and return 0: a buffer counts as sent only
// when all of it went out.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Writes `count` bytes escaped into `out` (room for 2 * count) and returns
// the escaped length; touches no port.
unsigned int serialport_escape(const unsigned char* data, unsigned int count, unsigned char* out);
unsigned int serialport_send_escaped(const unsigned char* data, unsigned int count);
unsigned int serialport_send_escaped_block(const unsigned char* data, unsigned int count);
int serialport_send_end_byte(void);
// Stores exactly `count` bytes into `buffer`, which must have room for them.
int serialport_receive_unescaped(unsigned char* buffer, int count);
int serialport_receive_C0(void);

#ifdef __cplusplus
}
#endif
