// Sizes and offsets of an open file as 64-bit numbers on every system (the
// standard calls take a long, 32 bits on Windows), where a multi-gigabyte
// file chosen by mistake must be measured, not read. Each system answers
// these in its own folder (system/posix/file_offsets.cpp,
// system/win32/file_offsets.cpp).
#pragma once

#include <cstdint>
#include <cstdio>

// Seeks `back` bytes before the file's end; false when the file cannot seek.
bool seek_from_end(std::FILE* file, int64_t back);
// Where the file stands, -1 when it cannot tell.
int64_t file_position(std::FILE* file);
// The size the system records for the open file (0 for a pipe or a device);
// false when it cannot tell.
bool open_file_size(std::FILE* file, uint64_t& size);
