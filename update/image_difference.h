// The difference of a new firmware image from an old one, as the module's
// flash writer rebuilds it (module/difference.h says the format): the old
// image's suffixes sorted, each stretch of the new image matched against the
// old where it agrees on most bytes, extended both ways while it keeps
// agreeing more than not, and stored as bytewise differences from the old
// bytes plus new bytes where nothing matched. Where code moved, its
// addresses change by a few constants, so the differences are mostly zeros
// and pack to almost nothing with deflate. Pure: no port, no state; the
// Linux and the Windows build alike.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

std::vector<unsigned char> make_difference(std::span<const unsigned char> old_image,
                                           std::span<const unsigned char> new_image);

// The new image rebuilt; nothing when the difference is corrupt or reaches
// outside the old image.
std::optional<std::vector<unsigned char>> apply_difference(std::span<const unsigned char> old_image,
                                                           std::span<const unsigned char> difference);
