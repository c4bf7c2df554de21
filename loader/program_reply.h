// The one reply frame of a program started from the module's RAM (the flash
// verifier, the sector hasher, the flash copier), read with the SLIP layer.
//
// The program works before it answers (reads and hashes flash, erases and
// writes sectors) and its answer takes its time on the line, so the wait is
// long enough for both: program_reply_timeout_ms. The port's own time-out is
// put back afterwards. Caller: the loader's program calls, on one thread.
#pragma once

#include <cstdint>
#include <vector>

// The port's usual 2000 ms, 4 ms for each KiB the module reads and hashes (a
// tenth of the speed its ROM routines manage at 80 MHz), 500 ms for each
// sector it erases and writes (more than a slow 4 KiB erase takes), and the
// reply's bytes at the settings' baud rate, each counted twice for escapes.
int program_reply_timeout_ms(uint64_t bytes_hashed, uint32_t sectors_written, uint32_t reply_size);

// Fills `reply` (its size is the frame's on the line after unescaping: frame
// start, the data, frame end); false, with a level 0 line that names
// `program`, when it does not come whole or is not one frame. With
// `step_bytes`, the installed progress (progress.h) steps once for each
// piece of that many bytes taken, the last piece perhaps shorter: a long
// reply shows how far it has come.
bool espcomm_read_program_reply(std::vector<unsigned char>& reply, int timeout_ms, const char* program,
                                uint32_t step_bytes = 0);
