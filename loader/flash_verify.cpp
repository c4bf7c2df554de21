#include "loader/flash_verify.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "link/diag.h"
#include "link/serialport.h"
#include "link/slip.h"
#include "loader/ram_upload.h"

namespace {

std::string hexText(const Md5Digest& digest) {
    std::string text;
    char pair[3];
    for (unsigned char byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

// The program's reply, unescaped: frame start, the digests, frame end.
bool readReply(std::vector<unsigned char>& reply, uint64_t bytes_hashed) {
    const int remembered = serialport_current_timeout();
    serialport_apply_timeout(flash_verify_reply_timeout_ms(bytes_hashed));
    const int got = serialport_receive_unescaped(reply.data(), static_cast<int>(reply.size()));
    serialport_apply_timeout(remembered);
    if (got != static_cast<int>(reply.size())) {
        diag_log(DIAG_ERROR, "no reply from the flash verifier");
        return false;
    }
    if (reply.front() != 0xC0 || reply.back() != 0xC0) {
        diag_log(DIAG_ERROR, "the flash verifier's reply is not one frame");
        return false;
    }
    return true;
}

}  // namespace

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
    if (!readReply(reply, uint64_t{size} * regions.size())) return result;
    result.replied = true;

    const Md5Digest expected = md5_of(image, size);
    for (size_t copy = 0; copy < regions.size(); ++copy) {
        Md5Digest found;
        std::copy_n(reply.begin() + 1 + static_cast<long>(copy * kMd5DigestSize), kMd5DigestSize, found.begin());
        if (found == expected) {
            diag_log(DIAG_NOTICE, "copy %d at 0x%06X verified: MD5 %s", static_cast<int>(copy), regions[copy].offset,
                     hexText(found).c_str());
        } else {
            diag_log(DIAG_ERROR, "copy %d at 0x%06X does not match: MD5 %s, expected %s", static_cast<int>(copy), regions[copy].offset,
                     hexText(found).c_str(), hexText(expected).c_str());
            result.mismatched.push_back(static_cast<int>(copy));
        }
    }
    return result;
}
