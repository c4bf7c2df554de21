// SLIP byte rules as the device side uses them: escape a buffer, build a whole
// frame, and undo the escapes of a received frame body. Stateless functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

inline constexpr uint8_t kSlipEnd = 0xC0;
inline constexpr uint8_t kSlipEsc = 0xDB;
inline constexpr uint8_t kSlipEscEnd = 0xDC;
inline constexpr uint8_t kSlipEscEsc = 0xDD;

// Appends `data` escaped (0xC0 -> DB DC, 0xDB -> DB DD) to `out`.
void slipEscapeInto(std::span<const uint8_t> data, std::vector<uint8_t>& out);

// END, the escaped data, END.
std::vector<uint8_t> slipFrame(std::span<const uint8_t> data);

// The bytes of a frame body (between its END bytes) with the escapes undone;
// nothing when an ESC is followed by anything but DC or DD, or ends the body.
std::optional<std::vector<uint8_t>> slipUnescape(std::span<const uint8_t> body);

}  // namespace sim
