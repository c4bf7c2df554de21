// The ROM's MD5 routines (MD5Init, MD5Update, MD5Final) as a program in RAM
// calls them, done by the simulator with OpenSSL over the simulated memory.
//
// The module keeps an MD5 context of 88 bytes where the program says; its
// layout is the ROM's business. Here the running hash lives beside the RAM,
// one per context address, and the context's bytes hold a mark that the
// program must leave alone: a context the program overwrote, one that was
// never set up, or data and digests in instruction RAM (which the ROM's byte
// access cannot reach) are faults, as they would be wrong on the module.
// One instance per program run (cpu.cpp).
#pragma once

#include "sim/memory.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class RomMd5 {
public:
    explicit RomMd5(Ram& ram);
    ~RomMd5();
    RomMd5(const RomMd5&) = delete;
    RomMd5& operator=(const RomMd5&) = delete;

    // Each returns an empty text, or the fault.
    std::string init(uint32_t context);
    std::string update(uint32_t context, uint32_t data, uint32_t length);
    std::string final(uint32_t digest, uint32_t context);

    static constexpr uint32_t kContextSize = 88;

private:
    struct Hash;
    std::string checkContext(uint32_t context, Hash*& hash);
    bool byteAccessible(uint32_t address, uint64_t length) const;

    Ram& ram_;
    std::map<uint32_t, std::unique_ptr<Hash>> hashes_;
    uint32_t setups_ = 0;
};

}  // namespace sim
