// Native serial port: the one port through which the ROM-loader client talks
// to the device, held as module-wide state (one port at a time).
//
// serialport_connect opens a port by name ("ttyACM0" means /dev/ttyACM0; a
// name beginning with "/" is a path used as it stands), takes it exclusively
// (flock on the device plus TIOCEXCL, so a second open fails even for root),
// and sets the line: the chosen rate from the supported list (115200 when the
// rate is not in it), 8N1, raw bytes, no flow control, DTR and RTS off. The
// time-out set at open is 2000 ms.
//
// Time-out semantics: a read of N bytes returns when N bytes have come or the
// time-out has passed since the read began, with what came; a write is bounded
// by the same time-out. Writes go out in pieces of at most 64 bytes, each
// followed by a 1 ms pause. The flush discards what was received and drains
// what is still arriving under a 1 ms time-out, for at most 2 s; it never
// discards output.
// Every step is reported to the diagnostic log (diag.h). Called only from
// one thread at a time.
//
// A device that goes away while connected (unplugged: the line hangs up) is
// noticed by the first read or write after it, logged once at level 0, and
// from then on every read and write ends at once with nothing: the callers'
// time-outs do not pile up. The port stays connected until disconnected.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int serialport_connect(const char* port, int baudrate);
void serialport_apply_line_settings(int baudrate);
int serialport_apply_timeout(int timeout_ms);
int serialport_current_timeout(void);
int serialport_read_raw(unsigned char* buffer, int count);
int serialport_write_raw(const unsigned char* data, unsigned int count);
void serialport_discard_input(void);
// Discards at once, without a log line, what was received and not read yet
// (output_too: also what still waits to be sent). Nothing when not connected.
void serialport_purge(int output_too);
// Waits up to timeout_ms for received bytes and takes those waiting then (at
// most count); 0 when none came. No log line: a caller that waits for a
// text calls it in a loop.
int serialport_read_available(unsigned char* buffer, int count, int timeout_ms);
// Returns when what was written has left the port, or, from a device that
// takes nothing more, after the line time of what waits plus 2 s: what is
// left is then dropped. No log line.
void serialport_wait_output(void);
int serialport_disconnect(void);

// 1 while a port is connected (a successful connect not yet disconnected).
int serialport_is_connected(void);

// 1 when the device of the last connect went away while connected; kept
// after the disconnect, cleared by the next connect.
int serialport_device_lost(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>
// The device path for a port name: "/dev/<name>", or the name itself when it
// is already a path.
std::string serialport_device_path(const std::string& port);

// Why the last serialport_connect failed, in words for the user with what
// fixes it (port_open_failure.h); "" when it succeeded, or none was made
// since serialport_forget_open_failure. A flow forgets at its start so that
// an old failure is never taken for the reason of a new one.
// Anything that is not a terminal device is refused without being written.
std::string serialport_open_failure_text();
void serialport_forget_open_failure();

// The short fixed pauses of the link and the loader client (after each
// written piece, after a request) go through this: a sleep. A harness that
// drives the exchange at full speed over a pipe puts in one that returns.
extern void (*serialport_pause)(int ms);

// When the device of the last connect went away while connected: the text
// for the user that says so (port_lost.h); else "".
std::string serialport_device_lost_text();
#endif
