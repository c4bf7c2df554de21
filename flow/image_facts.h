// What the log's header and the record of updates say of an image file: its
// size and MD5, read again from the file. A file larger than any image a
// command sends (a package's region is at most 4 MiB) is named with its size
// and not read, so a huge or sparse file costs neither time nor memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct ImageFacts {
    std::optional<uint64_t> size;  // none when the file cannot be looked at
    std::string md5;               // "" when not read (too large, unreadable)
};

ImageFacts read_image_facts(const std::string& path);
