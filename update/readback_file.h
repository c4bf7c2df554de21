// The file a read-back is saved to: written aside (a ".part" file beside it)
// and renamed over the name only once whole, so that a failure or a stop
// leaves nothing behind and an older file of that name stays as it was.
#pragma once

#include <span>
#include <string>

// True when `path` (UTF-8) holds `bytes`; otherwise false with the system's
// reason, and no file left beside it.
bool save_whole_file(const std::string& path, std::span<const unsigned char> bytes, std::string& reason);

// Whether a file can be saved at `path` at all, asked before anything is
// read (a read takes minutes): its folder is there and takes a file. False
// with the reason in words; nothing left behind.
bool file_can_be_saved(const std::string& path, std::string& reason);
