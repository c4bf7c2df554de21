/*
 * Has the module hash each copy of an image and compares the digests with the one computed here.
 * The regions, the digests in the reply and the reported copy numbers all follow the order of the
 * offsets given. A failed upload or a missing reply returns early with replied still false, so
 * passed() is false even though no mismatch is listed.
 */
#include "loader/flash_verify.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "link/diag.h"
#include "loader/program_reply.h"
#include "loader/ram_upload.h"

std::string md5_text(const Md5Digest& digest) {
    std::string text;
    // Two digits and the terminating null.
    char pair[3];
    for (unsigned char byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

FlashVerification espcomm_verify_copies(const unsigned char* image, uint32_t size, std::span<const uint32_t> offsets) {
    diag_log(DIAG_DETAIL, "espcomm_verify_copies");
    std::vector<FlashRegion> regions;
    for (uint32_t offset : offsets) regions.push_back({offset, size});
    const std::vector<unsigned char> program = flash_verifier_program_for(regions);

    FlashVerification result;
    if (!espcomm_upload_mem_to_RAM(program.data(), static_cast<uint32_t>(program.size()), kFlashVerifierLoadAddress,
                                   kFlashVerifierEntryAddress)) {
        diag_log(DIAG_ERROR, "espcomm_upload_mem_to_RAM failed");
        return result;
    }
    std::vector<unsigned char> reply(flash_verifier_reply_size(static_cast<int>(regions.size())));
    // The reply time-out has always been the hashing time plus the port's
    // 2000 ms; the line time of 34 bytes is within that.
    const int timeout = flash_verify_reply_timeout_ms(uint64_t{size} * regions.size());
    if (!espcomm_read_program_reply(reply, timeout, "flash verifier")) return result;
    result.replied = true;

    const Md5Digest expected = md5_of(image, size);
    for (size_t copy = 0; copy < regions.size(); ++copy) {
        Md5Digest found;
        // The 1 skips the frame start: copy 0 is at bytes 1 to 16, copy 1 at 17 to 32.
        std::copy_n(reply.begin() + 1 + static_cast<long>(copy * kMd5DigestSize), kMd5DigestSize, found.begin());
        if (found == expected) {
            diag_log(DIAG_NOTICE, "copy %d at 0x%06X verified: MD5 %s", static_cast<int>(copy), regions[copy].offset,
                     md5_text(found).c_str());
        } else {
            diag_log(DIAG_ERROR, "copy %d at 0x%06X does not match: MD5 %s, expected %s", static_cast<int>(copy), regions[copy].offset,
                     md5_text(found).c_str(), md5_text(expected).c_str());
            // The loop goes on after a mismatch, so both copies are reported.
            result.mismatched.push_back(static_cast<int>(copy));
        }
    }
    return result;
}
