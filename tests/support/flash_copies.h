// Whether a module's flash holds an image in both of its copies (at 0x001000
// and 0x101000), as every update leaves it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

inline bool holds_both_copies(const std::vector<uint8_t>& flash, const std::vector<uint8_t>& image) {
    return flash.size() >= 0x101000 + image.size() &&
           std::equal(image.begin(), image.end(), flash.begin() + 0x001000) &&
           std::equal(image.begin(), image.end(), flash.begin() + 0x101000);
}
