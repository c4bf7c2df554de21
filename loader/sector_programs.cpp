/*
 * Each operation builds a program for its regions, uploads and starts it in the module's RAM, then
 * waits for one framed reply and splits it into digests. The buffer is sized before the wait, and
 * the timeout follows from the bytes to hash, the sectors to copy and the reply's length. A failed
 * upload or reply ends the operation with nothing, so partial digests are never returned.
 */
#include "loader/sector_programs.h"

#include <algorithm>

#include "link/diag.h"
#include "loader/flash_copy_program.h"
#include "loader/program_reply.h"
#include "loader/ram_upload.h"
#include "loader/sector_hash_program.h"

namespace {

bool uploadAndStart(const std::vector<unsigned char>& program, uint32_t load_address, uint32_t entry_address) {
    if (espcomm_upload_mem_to_RAM(program.data(), static_cast<uint32_t>(program.size()), load_address,
                                  entry_address))
        return true;
    diag_log(DIAG_ERROR, "espcomm_upload_mem_to_RAM failed");
    return false;
}

// The index counts digests through the whole reply, not within a region; index 2 reads bytes 33 to
// 48.
Md5Digest digestAt(const std::vector<unsigned char>& reply, size_t index) {
    Md5Digest digest;
    std::copy_n(reply.begin() + 1 + static_cast<long>(index * kMd5DigestSize), kMd5DigestSize, digest.begin());
    return digest;
}

}  // namespace

std::optional<std::vector<RegionDigests>> espcomm_hash_sectors(std::span<const FlashRegion> regions) {
    diag_log(DIAG_DETAIL, "espcomm_hash_sectors");
    if (!uploadAndStart(sector_hash_program_for(regions), kSectorHashLoadAddress, kSectorHashEntryAddress))
        return std::nullopt;
    uint64_t hashed = 0;
    for (const FlashRegion& region : regions) hashed += region.length;
    std::vector<unsigned char> reply(sector_hash_reply_size(regions));
    // Each byte is hashed twice: for its sector and for the whole region.
    const int timeout = program_reply_timeout_ms(2 * hashed, 0, static_cast<uint32_t>(reply.size()));
    if (!espcomm_read_program_reply(reply, timeout, "sector hasher", kSectorHashReplyPiece)) return std::nullopt;

    std::vector<RegionDigests> result;
    // Runs on across the regions: for two of 8192 bytes, digests 0 and 1 are the first one's
    // sectors, 2 is its whole, and 3 to 5 belong to the second.
    size_t next = 0;
    for (const FlashRegion& region : regions) {
        RegionDigests& digests_of = result.emplace_back();
        for (uint32_t i = 0; i < sectors_of(region.length); ++i) digests_of.sectors.push_back(digestAt(reply, next++));
        digests_of.whole = digestAt(reply, next++);
    }
    return result;
}

std::optional<CopyDigests> espcomm_copy_sectors(uint32_t source, uint32_t target, uint32_t length,
                                                std::span<const uint32_t> sectors, const Md5Digest& expected) {
    diag_log(DIAG_DETAIL, "espcomm_copy_sectors: %d sectors from 0x%06X to 0x%06X", static_cast<int>(sectors.size()),
             source, target);
    if (!uploadAndStart(flash_copy_program_for(source, target, length, sectors, expected), kFlashCopyLoadAddress,
                        kFlashCopyEntryAddress))
        return std::nullopt;
    std::vector<unsigned char> reply(kFlashCopyReplySize);
    // The copied sectors are read once more and both regions hashed.
    const uint64_t hashed = uint64_t{length} * 2 + uint64_t{sectors.size()} * 4096;
    // For 0x100000 bytes and 3 sectors, hashed is 2097152 + 12288 = 2109440; the sector count goes
    // in separately, where the hasher, which copies nothing, passes 0.
    const int timeout = program_reply_timeout_ms(hashed, static_cast<uint32_t>(sectors.size()),
                                                 static_cast<uint32_t>(reply.size()));
    if (!espcomm_read_program_reply(reply, timeout, "flash copier")) return std::nullopt;
    // A value here means only that the reply came: the caller must compare the source digest with
    // the expected one to learn whether the copy was made.
    return CopyDigests{digestAt(reply, 0), digestAt(reply, 1)};
}
