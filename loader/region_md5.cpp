/*
 * Runs the flash verifier from the module's RAM and cuts its one reply into digests, in the order
 * the regions were given; any failed step returns nothing, so a caller gets the full set or none.
 */
#include "loader/region_md5.h"

#include <algorithm>

#include "link/diag.h"
#include "loader/flash_verify.h"
#include "loader/program_reply.h"
#include "loader/ram_upload.h"

std::optional<std::vector<Md5Digest>> espcomm_region_md5(std::span<const FlashRegion> regions) {
    diag_log(DIAG_DETAIL, "espcomm_region_md5");
    const std::vector<unsigned char> program = flash_verifier_program_for(regions);
    if (!espcomm_upload_mem_to_RAM(program.data(), static_cast<uint32_t>(program.size()), kFlashVerifierLoadAddress,
                                   kFlashVerifierEntryAddress)) {
        diag_log(DIAG_ERROR, "espcomm_upload_mem_to_RAM failed");
        return std::nullopt;
    }
    // Summed in 64 bits so that long regions cannot wrap the total from which the reply timeout is
    // worked out.
    uint64_t hashed = 0;
    for (const FlashRegion& region : regions) hashed += region.length;
    std::vector<unsigned char> reply(flash_verifier_reply_size(static_cast<int>(regions.size())));
    if (!espcomm_read_program_reply(reply, flash_verify_reply_timeout_ms(hashed), "flash verifier")) return std::nullopt;
    std::vector<Md5Digest> digests(regions.size());
    for (size_t i = 0; i < regions.size(); ++i) {
        // The 1 skips the frame's start byte: with 16-byte digests, region 0 starts at byte 1 and
        // region 1 at byte 17.
        std::copy_n(reply.begin() + 1 + static_cast<long>(i * kMd5DigestSize), kMd5DigestSize, digests[i].begin());
        diag_log(DIAG_NOTICE, "region at 0x%06X, %u bytes: MD5 %s", regions[i].offset, regions[i].length,
                 md5_text(digests[i]).c_str());
    }
    return digests;
}
