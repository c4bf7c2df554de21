/*
 * Cuts the incoming serial bytes into frames at each 0xC0 and undoes the escapes of a finished
 * frame. Unread bytes and a half-collected frame stay in the object between calls, so a frame
 * interrupted by a deadline goes on in the next call.
 */
#include "loader/program_line.h"

#include <algorithm>

#include "link/serialport.h"
#include "loader/session.h"

namespace {

constexpr unsigned char kEnd = 0xC0;
constexpr unsigned char kEsc = 0xDB;

std::vector<unsigned char> unescape(const std::vector<unsigned char>& escaped) {
    std::vector<unsigned char> body;
    for (size_t i = 0; i < escaped.size(); ++i) {
        unsigned char b = escaped[i];
        // DB DC becomes C0, and DB before any other byte becomes DB; a lone DB at the very end is
        // kept as it is.
        if (b == kEsc && i + 1 < escaped.size()) b = escaped[++i] == 0xDC ? kEnd : kEsc;
        body.push_back(b);
    }
    return body;
}

}  // namespace

bool ProgramLineFrames::readMore(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || serialport_device_lost()) return false;
    unsigned char piece[512];
    const int n = serialport_read_available(piece, sizeof piece, static_cast<int>(std::min<long long>(left, 100)));
    if (n > 0) {
        // Replacing the buffer loses nothing, since both callers come here only once at_ has
        // reached its end.
        bytes_.assign(piece, piece + n);
        at_ = 0;
    }
    return true;
}

std::optional<std::vector<unsigned char>> ProgramLineFrames::next(Clock::time_point deadline) {
    for (;;) {
        while (at_ < bytes_.size()) {
            const unsigned char b = bytes_[at_++];
            if (b != kEnd) {
                // Bytes ahead of the first 0xC0 are dropped, as they may be the tail of a frame.
                if (started_ && frame_.size() < most_) frame_.push_back(b);
                continue;
            }
            std::vector<unsigned char> escaped;
            escaped.swap(frame_);
            // The mark that ends one frame also opens the next.
            started_ = true;
            if (!escaped.empty()) return unescape(escaped);
        }
        if (!readMore(deadline)) return std::nullopt;
    }
}

bool ProgramLineFrames::awaitBytes(Clock::time_point deadline) {
    while (at_ >= bytes_.size())
        if (!readMore(deadline)) return false;
    return true;
}

uint32_t line_le(const unsigned char* p, int bytes) {
    uint32_t value = 0;
    // Goes from the highest byte down: 34 12 gives 0x12, then 0x1234.
    for (int i = bytes; i-- > 0;) value = value << 8 | p[i];
    return value;
}

int line_ms(size_t bytes) {
    // At 9600 baud this is 960 bytes a second, so 480 bytes take 500 ms. The floor of 1 avoids a
    // division by zero.
    const int64_t per_second = espcomm_settings.baudrate > 10 ? espcomm_settings.baudrate / 10 : 1;
    return static_cast<int>(static_cast<int64_t>(bytes) * 1000 / per_second);
}
