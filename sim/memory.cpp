/*
 * Holds the simulated flash and RAM as plain bytes. Flash is kept in pieces that are allocated on
 * first write, and a null piece stands for erased bytes, so erasing just frees it. RAM is a set of
 * separate zero-filled regions, and an access must fit inside one of them. Ranges are checked
 * before any byte is touched, so a refused call changes neither the memory nor the caller's
 * output.
 */
#include "sim/memory.h"

#include "sim/protocol.h"

#include <algorithm>

namespace sim {

// Rounded up, so a last partial piece still gets its slot.
NorFlash::NorFlash(uint32_t size) : size_(size), sectors_((size + kPiece - 1) / kPiece) {}

// The sum is 64-bit: offset 0xFFFFFFFF with length 2 would wrap to 1 in 32 bits and pass.
bool NorFlash::contains(uint32_t offset, uint64_t length) const { return uint64_t{offset} + length <= size_; }

// Cuts a range at piece boundaries and passes each part's piece number, start within the piece,
// length and distance from the start of the range. A range of 30 bytes starting 10 before a
// boundary gives lengths 10 and 20 at distances 0 and 10, if pieces hold at least 20. It does no
// range check; callers do that first.
template <class Visit>
void NorFlash::pieces(uint32_t offset, uint64_t length, Visit visit) {
    for (uint64_t done = 0; done < length;) {
        const uint64_t at = offset + done;
        const auto within = static_cast<uint32_t>(at % kPiece);
        const uint64_t n = std::min<uint64_t>(kPiece - within, length - done);
        visit(static_cast<uint32_t>(at / kPiece), within, static_cast<size_t>(n), static_cast<size_t>(done));
        done += n;
    }
}

uint8_t* NorFlash::writable(uint32_t piece) {
    std::unique_ptr<uint8_t[]>& sector = sectors_[piece];
    if (!sector) {
        sector = std::make_unique<uint8_t[]>(kPiece);
        // A new piece must read as erased before the caller writes part of it.
        std::fill_n(sector.get(), kPiece, uint8_t{0xFF});
    }
    return sector.get();
}

bool NorFlash::eraseSectors(uint32_t first, uint64_t count) {
    const uint64_t offset = uint64_t{first} * kSectorSize, length = count * kSectorSize;
    // The test on `count` comes first because a huge count could wrap the 64-bit product and slip
    // past the second test.
    if (count > size_ || offset + length > size_) return false;
    // Sector numbers index the pieces directly, which relies on a piece being exactly one sector.
    for (uint64_t i = 0; i < count; ++i) sectors_[first + i].reset();
    return true;
}

bool NorFlash::program(uint32_t offset, std::span<const uint8_t> data) {
    if (!contains(offset, data.size())) return false;
    pieces(offset, data.size(), [&](uint32_t piece, uint32_t within, size_t n, size_t from) {
        uint8_t* bytes = writable(piece) + within;
        // Programming can only clear bits, as in NOR flash: 0xF0 programmed with 0x3C leaves 0x30.
        // Only an erase or overwrite() sets them again.
        for (size_t i = 0; i < n; ++i) bytes[i] &= data[from + i];
    });
    return true;
}

bool NorFlash::overwrite(uint32_t offset, std::span<const uint8_t> data) {
    if (!contains(offset, data.size())) return false;
    pieces(offset, data.size(), [&](uint32_t piece, uint32_t within, size_t n, size_t from) {
        std::copy_n(data.begin() + static_cast<long>(from), n, writable(piece) + within);
    });
    return true;
}

bool NorFlash::read(uint32_t offset, uint32_t length, std::vector<uint8_t>& out) const {
    if (!contains(offset, length)) return false;
    // Filled with 0xFF first, so the visit can skip pieces that were never allocated.
    out.assign(length, 0xFF);
    pieces(offset, length, [&](uint32_t piece, uint32_t within, size_t n, size_t from) {
        if (const uint8_t* bytes = sectors_[piece].get()) std::copy_n(bytes + within, n, out.begin() + static_cast<long>(from));
    });
    return true;
}

std::vector<uint8_t> NorFlash::bytes() const {
    std::vector<uint8_t> all;
    read(0, size_, all);
    return all;
}

// An allocated piece whose bytes are all 0xFF counts as erased too.
bool NorFlash::erased() const {
    for (const std::unique_ptr<uint8_t[]>& sector : sectors_)
        if (sector && std::any_of(sector.get(), sector.get() + kPiece, [](uint8_t b) { return b != 0xFF; })) return false;
    return true;
}

Ram::Ram() {
    regions_.push_back({kIramBase, std::vector<uint8_t>(kIramSize, 0)});
    regions_.push_back({kDramBase, std::vector<uint8_t>(kDramSize, 0)});
}

const Ram::Region* Ram::find(uint32_t address, uint64_t length) const {
    for (const Region& r : regions_) {
        // The base comparison comes first so that the subtraction cannot go below zero. A range
        // running from one region into another is not found.
        if (address >= r.base && uint64_t{address} - r.base + length <= r.bytes.size()) return &r;
    }
    return nullptr;
}

Ram::Region* Ram::find(uint32_t address, uint64_t length) {
    // Casting const away is sound because this overload runs only on a non-const Ram.
    return const_cast<Region*>(static_cast<const Ram*>(this)->find(address, length));
}

bool Ram::contains(uint32_t address, uint64_t length) const { return find(address, length) != nullptr; }

bool Ram::executable(uint32_t address, uint64_t length) const {
    return address >= kIramBase && uint64_t{address} - kIramBase + length <= kIramSize;
}

bool Ram::write(uint32_t address, std::span<const uint8_t> data) {
    Region* r = find(address, data.size());
    if (!r) return false;
    std::copy(data.begin(), data.end(), r->bytes.begin() + (address - r->base));
    return true;
}

bool Ram::read(uint32_t address, uint32_t length, std::vector<uint8_t>& out) const {
    const Region* r = find(address, length);
    if (!r) return false;
    auto from = r->bytes.begin() + (address - r->base);
    out.assign(from, from + length);
    return true;
}

bool Ram::load32(uint32_t address, uint32_t& value) const {
    const Region* r = find(address, 4);
    if (!r) return false;
    const uint8_t* p = r->bytes.data() + (address - r->base);
    value = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    return true;
}

bool Ram::load(uint32_t address, int size, uint32_t& value) const {
    const Region* r = find(address, static_cast<uint64_t>(size));
    if (!r) return false;
    const uint8_t* p = r->bytes.data() + (address - r->base);
    value = 0;
    // Little-endian, from the highest byte down: bytes 34 12 (hex) give 0x1234. Sizes below 4 are
    // zero-extended; sign extension is left to the caller.
    for (int i = size - 1; i >= 0; --i) value = value << 8 | p[i];
    return true;
}

bool Ram::store(uint32_t address, int size, uint32_t value) {
    Region* r = find(address, static_cast<uint64_t>(size));
    if (!r) return false;
    uint8_t* p = r->bytes.data() + (address - r->base);
    // Lowest byte first, matching load(); bits of `value` above `size` bytes are dropped.
    for (int i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
    return true;
}

void Ram::clear() {
    for (Region& r : regions_) std::fill(r.bytes.begin(), r.bytes.end(), uint8_t{0});
}

}  // namespace sim
