// The device controller's own loader, started by "PROG" + 0xC0: it takes
// SLIP-escaped blocks, each ended by 0xC0, keeps every block it received
// (unescaped, in order) and answers each accepted frame with "ASK106".
// "PROG" is frame 0, the first block frame 1. Owned by the Controller.
#pragma once

#include "sim/journal.h"
#include "sim/records.h"

#include <cstdint>
#include <span>

namespace sim {

class PackageLoader {
public:
    PackageLoader(const Faults& faults, Journal& journal, Outbox& outbox);

    // "PROG" + 0xC0 arrived: frame 0, acknowledged like a block.
    void begin();
    // The escaped bytes of one frame, without its final 0xC0.
    void takeFrame(std::span<const uint8_t> body);

private:
    void acknowledge();

    const Faults& faults_;
    Journal& journal_;
    Outbox& outbox_;
    int frame_ = 0;
};

}  // namespace sim
