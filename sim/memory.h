// The radio module's storage: a NOR flash (erase sets bytes to 0xFF, a write
// can only clear bits) and the RAM regions a loaded program may use. Owned by
// the ROM loader (rom_loader.h); only instruction RAM holds code the module
// can run. Range checks return false instead of
// touching anything outside.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace sim {

class NorFlash {
public:
    explicit NorFlash(uint32_t size);

    uint32_t size() const { return size_; }
    bool contains(uint32_t offset, uint64_t length) const;

    // Sets the 4 KiB sectors [first, first + count) to 0xFF; nothing when
    // they do not all lie inside the flash.
    bool eraseSectors(uint32_t first, uint64_t count);
    // Programs bytes: each flash byte becomes (old AND new), as on NOR flash.
    bool program(uint32_t offset, std::span<const uint8_t> data);
    // Replaces bytes as they stand (test and start-up set-up, not a device operation).
    bool overwrite(uint32_t offset, std::span<const uint8_t> data);
    bool read(uint32_t offset, uint32_t length, std::vector<uint8_t>& out) const;

    // The whole flash, copied.
    std::vector<uint8_t> bytes() const;
    // Every byte 0xFF.
    bool erased() const;

private:
    static constexpr uint32_t kPiece = 4096;
    // A sector is held only once something is written to it; one that is
    // not reads as erased. A device costs little until it is used (the
    // fuzz targets make one per input).
    uint8_t* writable(uint32_t piece);
    // Calls visit(piece, offset in it, length, offset in the data) for each
    // sector a range covers.
    template <class Visit>
    static void pieces(uint32_t offset, uint64_t length, Visit visit);

    uint32_t size_;
    std::vector<std::unique_ptr<uint8_t[]>> sectors_;
};

// Instruction RAM and data RAM at their addresses in the module's map.
class Ram {
public:
    Ram();

    bool contains(uint32_t address, uint64_t length) const;
    bool executable(uint32_t address, uint64_t length) const;  // inside instruction RAM
    bool write(uint32_t address, std::span<const uint8_t> data);
    bool read(uint32_t address, uint32_t length, std::vector<uint8_t>& out) const;
    bool load32(uint32_t address, uint32_t& value) const;  // little-endian
    // 1, 2 or 4 bytes, little-endian; false outside RAM.
    bool load(uint32_t address, int size, uint32_t& value) const;
    bool store(uint32_t address, int size, uint32_t value);
    void clear();  // a restart leaves no program behind

private:
    struct Region {
        uint32_t base;
        std::vector<uint8_t> bytes;
    };
    Region* find(uint32_t address, uint64_t length);
    const Region* find(uint32_t address, uint64_t length) const;

    std::vector<Region> regions_;
};

}  // namespace sim
