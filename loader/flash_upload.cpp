/*
 * Sends an image to the loader as an erase request followed by numbered data requests, each
 * answered before the next is built. Both file entry points end in espcomm_upload_mem, which
 * checks the range, opens the session, has espcomm_flash_begin ask for the erase and then loops
 * over the blocks. The requests share one payload buffer and the checksum field of
 * espcomm_request, so the order is fill, checksum, send, and two uploads cannot overlap.
 */
#include "loader/flash_upload.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/diag.h"
#include "link/utf8_path.h"
#include "loader/espcomm.h"
#include "loader/loader_failure.h"
#include "loader/progress.h"
#include "loader/session.h"
#include "loader/stop_request.h"
#include "loader/words.h"

namespace {

constexpr uint32_t kSectorSize = 4096;
constexpr uint32_t kSectorsPerBlock = 16;
constexpr int kEraseTimeoutMs = 30000;
constexpr uint32_t kBlocksPerLine = 80;
// 16 + 1024 = 1040 bytes; this also sizes the shared payload buffer, so no request built there may
// be longer.
constexpr uint16_t kDataRequestSize = LOADER_BLOCK_HEADER_SIZE + LOADER_BLOCK_SIZE;
constexpr uint16_t kFinishPayloadSize = 4;
// The flash's 24-bit address space: no module holds more, and sizes within
// it keep the block arithmetic below far from a 32-bit wrap.
constexpr uint64_t kFlashAddressSpace = 0x1000000;

// Rounds up: 1024 bytes make 1 block, 1025 make 2, and 0 make none. The sum is taken in 64 bits so
// that a size near the 32-bit limit does not wrap.
uint32_t blockCount(uint32_t size) {
    return static_cast<uint32_t>((uint64_t{size} + LOADER_BLOCK_SIZE - 1) / LOADER_BLOCK_SIZE);
}

// Reused for every request of the flash upload.
unsigned char payload[kDataRequestSize];

// The block count comes from the image size, not from the erase size, which may be smaller.
// Returns 0 when the request failed.
uint32_t sendFlashBegin(uint32_t erase_size, uint32_t size, uint32_t offset) {
    put_le32(payload, erase_size);
    put_le32(payload + 4, blockCount(size));
    put_le32(payload + 8, LOADER_BLOCK_SIZE);
    put_le32(payload + 12, offset);
    espcomm_request.checksum = espcomm_xor_checksum(payload, 16);
    return espcomm_send_command(FLASH_DOWNLOAD_BEGIN, payload, 16, kEraseTimeoutMs);
}

// Ends the progress line of an upload whose block count is not a multiple
// of 80, so that its bracket stands in the column of the full lines.
void finishProgressLine(uint32_t blocks_sent) {
    // With 100 blocks the last line holds 20 dots: 59 spaces and the two before the bracket put it
    // after 81 characters, as 80 dots and one space do on a full line. An empty upload prints
    // nothing.
    if (blocks_sent % kBlocksPerLine == 0) return;
    for (uint32_t i = blocks_sent % kBlocksPerLine; i < kBlocksPerLine - 1; ++i) diag_print(DIAG_ERROR, " ");
    diag_print(DIAG_ERROR, "  [ 100%% ]\n");
    diag_flush();
}

// The tail of a file upload: the contents to the loader, a failure logged.
int uploadContents(const unsigned char* data, uint32_t size, const char* name) {
    if (!espcomm_upload_mem(data, size, name)) {
        diag_log(DIAG_ERROR, "espcomm_upload_mem failed");
        return 0;
    }
    return 1;
}

}  // namespace

extern "C" {

// For 300000 bytes at 0x1000: 74 sectors from sector 1, 15 of them up to the block's end, so 74 -
// 15 = 59 sectors are asked for, an erase size of 0x3B000.
LoaderEraseLayout espcomm_erase_layout(uint32_t size, uint32_t offset) {
    LoaderEraseLayout layout;
    layout.first_sector_index = offset >> 12;
    layout.total_sector_count = size / kSectorSize + (size % kSectorSize != 0 ? 1 : 0);
    // An offset on a block boundary gives a whole block of 16 here, not 0.
    uint32_t head = kSectorsPerBlock - layout.first_sector_index % kSectorsPerBlock;
    layout.head_sector_count = head > layout.total_sector_count ? layout.total_sector_count : head;
    // When the head is half of the sectors or more, half of the total is taken, rounded up: 20
    // sectors from a block boundary have a head of 16 and give 10. A size of 0 gives 0.
    if (2 * layout.head_sector_count < layout.total_sector_count)
        layout.adjusted_sector_count = layout.total_sector_count - layout.head_sector_count;
    else
        layout.adjusted_sector_count = (layout.total_sector_count + 1) / 2;
    layout.erase_size = layout.adjusted_sector_count * kSectorSize;
    return layout;
}

uint32_t espcomm_set_flash_params(uint32_t flash_id, uint32_t total_size, uint32_t block_size,
                                  uint32_t sector_size, uint32_t page_size, uint32_t status_mask) {
    diag_log(DIAG_DETAIL, "espcomm_set_flash_params: %x %x %x %x %x %x", flash_id, total_size, block_size,
             sector_size, page_size, status_mask);
    const uint32_t words[6] = {flash_id, total_size, block_size, sector_size, page_size, status_mask};
    for (int i = 0; i < 6; ++i) put_le32(payload + 4 * i, words[i]);
    espcomm_request.checksum = espcomm_xor_checksum(payload, 24);
    return espcomm_send_command(SET_FLASH_PARAMS, payload, 24, 0);
}

// Returns 0 if either request fails. Only the ESP32 path sends the geometry first, and there the
// erase size is the image size unadjusted.
uint32_t espcomm_flash_begin(uint32_t size, uint32_t offset) {
    diag_log(DIAG_NOTICE, "size: %06x address: %06x", size, offset);
    uint32_t erase_size;
    if (espcomm_settings.chip == CHIP_ESP32) {
        erase_size = size;
        // Fixed values, not read from the module: 16 MiB in 64 KiB blocks, 4 KiB sectors and
        // 256-byte pages. A failure here returns before an erase is asked for.
        if (espcomm_set_flash_params(0, 0x1000000, 0x10000, 0x1000, 0x100, 0xFFFF) == 0) {
            diag_log(DIAG_WARNING, "espcomm_send_command(SET_FLASH_PARAMS) failed");
            return 0;
        }
    } else {
        LoaderEraseLayout layout = espcomm_erase_layout(size, offset);
        diag_log(DIAG_NOTICE, "first_sector_index: %d", static_cast<int>(layout.first_sector_index));
        diag_log(DIAG_NOTICE, "total_sector_count: %d", static_cast<int>(layout.total_sector_count));
        diag_log(DIAG_NOTICE, "head_sector_count: %d", static_cast<int>(layout.head_sector_count));
        diag_log(DIAG_DETAIL, "adjusted_sector_count: %d", static_cast<int>(layout.adjusted_sector_count));
        erase_size = layout.erase_size;
    }
    diag_log(DIAG_DETAIL, "erase_size: %06x", erase_size);
    return sendFlashBegin(erase_size, size, offset);
}

int espcomm_upload_mem(const unsigned char* data, uint32_t size, const char* name) {
    diag_log(DIAG_DETAIL, "espcomm_upload_mem");
    // Added in 64 bits, so a high address cannot wrap past the check. An image ending exactly at
    // 0x1000000 still fits: 0x1000 bytes at 0xFFF000 pass, one more is refused.
    if (uint64_t{espcomm_settings.address} + size > kFlashAddressSpace) {
        diag_log(DIAG_ERROR, "image of %u bytes at 0x%06x does not fit in the flash", size, espcomm_settings.address);
        return 0;
    }
    // A stop asked for before the erase leaves this region as it was.
    if (loader_stop_here(LoaderStopPoint::BeforeErase)) return 0;
    if (!espcomm_open()) {
        diag_log(DIAG_ERROR, "espcomm_open failed");
        return 0;
    }
    const uint32_t address = espcomm_settings.address;
    diag_print(DIAG_ERROR, "Uploading %i bytes from %s to flash at 0x%08X\n", static_cast<int>(size),
               name ? name : "", address);
    diag_log(DIAG_DETAIL, "erasing flash");

    // Both copies of an update advance one bar, so its maximum covers two.
    LoaderProgress* progress = espcomm_progress();
    if (progress) progress->setMaximum(static_cast<int>((2 * size) / LOADER_BLOCK_SIZE));

    if (progress) progress->phase(LoaderPhase::Erasing);
    if (espcomm_flash_begin(size, address) == 0) {
        diag_log(DIAG_WARNING, "espcomm_send_command(FLASH_DOWNLOAD_BEGIN) failed");
        loader_failure_at_step(LoaderFailureStep::Erase);
        espcomm_close();
        return 0;
    }
    if (progress) progress->phase(LoaderPhase::Writing);

    diag_log(DIAG_DETAIL, "writing flash");
    // Each way out of the loop below sets this back to 0; a new exit has to do the same.
    espcomm_bulk_transfer = 1;
    const uint32_t total_blocks = blockCount(size);
    uint32_t blocks_sent = 0;
    uint32_t done = 0;
    while (done < size) {
        // 2500 bytes go out as 1024, 1024 and 452; the last block then carries 572 bytes of
        // padding.
        uint32_t piece = size - done < LOADER_BLOCK_SIZE ? size - done : LOADER_BLOCK_SIZE;
        unsigned char* block = payload + LOADER_BLOCK_HEADER_SIZE;
        // The header gives the full 1024 bytes even for a short last piece, because the padding is
        // sent too. Sequence numbers start at 0.
        put_block_header(payload, LOADER_BLOCK_SIZE, blocks_sent);
        // The fill must come before the copy; it also clears what the previous block left in the
        // shared buffer. 0xFF is what erased flash reads as.
        std::memset(block, 0xFF, LOADER_BLOCK_SIZE);
        std::memcpy(block, data + done, piece);
        // Covers the data with its padding but not the 16-byte header.
        espcomm_request.checksum = espcomm_xor_checksum(block, LOADER_BLOCK_SIZE);
        if (espcomm_send_command(FLASH_DOWNLOAD_DATA, payload, kDataRequestSize, 0) == 0) {
            diag_log(DIAG_WARNING, "espcomm_send_command(FLASH_DOWNLOAD_DATA) failed");
            loader_failure_at_step(LoaderFailureStep::Block, blocks_sent + 1, total_blocks);
            // The finish payload is the data-size word of the failed block;
            // the checksum field still holds that block's checksum. Its own
            // outcome is not why the upload failed.
            const LoaderFailure why = loader_failure();
            espcomm_send_command(FLASH_DOWNLOAD_FINISH, payload, kFinishPayloadSize, 0);
            loader_failure_restore(why);
            espcomm_close();
            espcomm_bulk_transfer = 0;
            return 0;
        }
        done += piece;
        ++blocks_sent;
        if (progress) progress->step();
        diag_print(DIAG_ERROR, ".");
        if (progress) progress->pump();
        // The percentage is rounded down: 80 of 300 blocks show 26. The range check above limits
        // an upload to 16384 blocks, so the product cannot wrap.
        if (blocks_sent % kBlocksPerLine == 0)
            diag_print(DIAG_ERROR, " [ %2d%% ]\n", static_cast<int>((blocks_sent * 100) / total_blocks));
        diag_flush();
        // The block is answered, so written: the loader holds nothing half done.
        if (done < size && loader_stop_here(LoaderStopPoint::BetweenBlocks)) {
            diag_print(DIAG_ERROR, "\n");
            diag_flush();
            espcomm_bulk_transfer = 0;
            return 0;
        }
    }
    finishProgressLine(blocks_sent);
    espcomm_bulk_transfer = 0;
    return 1;
}

int espcomm_upload_file(const char* path) {
    diag_log(DIAG_DETAIL, "espcomm_upload_file");
    const char* name = path ? path : "";
    FileFacts info;
    if (!utf8_file_facts(name, info)) {
        diag_log(DIAG_ERROR, "stat %s failed: %s", name, std::strerror(errno));
        return 0;
    }
    std::FILE* file = utf8_fopen(name, "rb");
    if (!file) {
        diag_log(DIAG_ERROR, "failed to open file for reading");
        return 0;
    }
    // An image beyond the 32-bit size of an upload cannot be held either.
    const bool fits = info.size <= UINT32_MAX;
    const uint32_t size = fits ? static_cast<uint32_t>(info.size) : 0;
    // An empty file still gets one byte, since malloc(0) may return null, which is taken as a
    // failure below.
    auto* buffer = fits ? static_cast<unsigned char*>(std::malloc(size ? size : 1)) : nullptr;
    if (!buffer) {
        diag_log(DIAG_ERROR, "failed to allocate buffer for file contents");
        std::fclose(file);
        return 0;
    }
    size_t got = std::fread(buffer, 1, size, file);
    std::fclose(file);
    // A file that shrank since its size was taken fails here; one that grew is read only up to
    // that size.
    if (got < size) {
        diag_log(DIAG_ERROR, "failed to read file contents");
        std::free(buffer);
        return 0;
    }
    const int result = uploadContents(buffer, size, name);
    std::free(buffer);
    return result;
}

// The path only names the data in the log and is not opened; the buffer stays the caller's to
// free.
int espcomm_upload_file_contents(const unsigned char* data, uint32_t size, const char* path) {
    diag_log(DIAG_DETAIL, "espcomm_upload_file");
    return uploadContents(data, size, path ? path : "");
}

}  // extern "C"
