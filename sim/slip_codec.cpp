/*
 * Escapes END and ESC bytes so that an END on the line can only mark a frame's edge, and undoes
 * this for received bodies, refusing malformed ones whole.
 */
#include "sim/slip_codec.h"

namespace sim {

void slipEscapeInto(std::span<const uint8_t> data, std::vector<uint8_t>& out) {
    for (uint8_t b : data) {
        if (b == kSlipEnd) {
            out.push_back(kSlipEsc);
            out.push_back(kSlipEscEnd);
        } else if (b == kSlipEsc) {
            out.push_back(kSlipEsc);
            out.push_back(kSlipEscEsc);
        } else {
            out.push_back(b);
        }
    }
}

std::vector<uint8_t> slipFrame(std::span<const uint8_t> data) {
    std::vector<uint8_t> out;
    // Room for the two END bytes; each escaped byte adds one more, so the vector may still grow.
    out.reserve(data.size() + 2);
    out.push_back(kSlipEnd);
    slipEscapeInto(data, out);
    out.push_back(kSlipEnd);
    return out;
}

std::optional<std::vector<uint8_t>> slipUnescape(std::span<const uint8_t> body) {
    std::vector<uint8_t> out;
    out.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] != kSlipEsc) {
            out.push_back(body[i]);
            continue;
        }
        // An ESC as the last byte has no partner, and this test keeps the read below inside the
        // body.
        if (i + 1 >= body.size()) return std::nullopt;
        uint8_t next = body[++i];
        if (next == kSlipEscEnd)
            out.push_back(kSlipEnd);
        else if (next == kSlipEscEsc)
            out.push_back(kSlipEsc);
        else
            return std::nullopt;
    }
    return out;
}

}  // namespace sim
