// The operating system's side of the native serial port (serialport.h): one
// file per system, chosen by the build (system/posix/serial_device.cpp:
// termios; system/win32/serial_device.cpp: the Windows communications
// calls). serialport.cpp holds what both share: the rate list, the 64-byte
// write pieces, the flush, the bounded wait for output to leave, and the log
// lines. One device at a time, module-wide, one thread.
#pragma once

#include <string>

namespace serial_device {

// The name of the call whose refusal the log reports when the modem lines
// cannot be cleared ("%s call failed"), as the platform knows it.
extern const char* const kModemLineCall;

// A port's name as this system's users know it ("ttyACM0", "COM3"), for
// the examples in texts that ask for one.
extern const char* const kExamplePort;

// The device path for a port name as the port list shows it.
std::string path(const std::string& port);

// Opens the device exclusively for blocking reads and writes bounded by the
// time-out; false if it cannot be had (absent, or held by someone else).
bool open(const std::string& path);
// Why the last open failed, for the user, with what fixes it; "" when it
// succeeded or the platform cannot tell.
std::string open_failure_text();
bool is_open();
// Takes a descriptor that is already open (a pipe or socket that a test
// harness fills) as the port, with no lock and no line settings; close()
// closes it. POSIX only.
void adopt(int descriptor);
// Releases the device and what the open took.
void close();

// Raw 8N1 at `rate` (one of the supported rates), no flow control, DTR and
// RTS not asserted; false if the system refused the settings.
bool apply_line(int rate);
// Drops DTR and RTS now; false where the device has no modem lines.
bool clear_modem_lines();
// Puts the total time-out for each later read and write into force; false if
// the system refused it.
bool apply_timeout(int timeout_ms);

// Reads until `count` bytes came or the time-out passed since the call
// began (or the device failed); returns the bytes read.
int read(unsigned char* buffer, int count, int timeout_ms);
// Writes `count` bytes within the time-out; returns the bytes accepted.
int write(const unsigned char* data, int count, int timeout_ms);
// Waits up to `timeout_ms` for received bytes and takes those waiting then
// (at most `count`); 0 when none came.
int read_available(unsigned char* buffer, int count, int timeout_ms);
// Discards what waits in the driver's input queue (and, with output_too, its
// output queue).
void discard_queues(bool output_too);
// The bytes written and not yet sent that the driver holds (0 when it
// cannot tell, as on a pseudo-terminal, whose bytes are with the far end at
// once).
int output_queued();
// Drops what still waits to be sent.
void discard_output();

// True once a call on the open device found it gone: unplugged (the system
// hung the line up or removed the device), or the far end of a
// pseudo-terminal closed. Reads and writes then end at once with nothing;
// open() and close() clear it.
bool gone();

}  // namespace serial_device
