#include "loader/ram_upload.h"

#include <cstdio>
#include <cstring>

#include "link/diag.h"
#include "loader/espcomm.h"
#include "loader/flash_upload.h"
#include "loader/session.h"
#include "loader/stop_request.h"
#include "loader/words.h"

namespace {

// Not the flash upload's buffer: this one belongs to the RAM upload alone.
unsigned char payload[LOADER_BLOCK_HEADER_SIZE + LOADER_BLOCK_SIZE];

}  // namespace

extern "C" int espcomm_upload_mem_to_RAM(const unsigned char* data, uint32_t size, uint32_t load_address,
                                         uint32_t entry_address) {
    diag_log(DIAG_DETAIL, "espcomm_upload_mem_to_RAM");
    // A program not started yet writes nothing: a stop is taken up to its start.
    if (loader_stop_here(LoaderStopPoint::BeforeProgram)) return 0;
    if (!espcomm_open()) {
        diag_log(DIAG_ERROR, "espcomm_open failed");
        return 0;
    }
    diag_print(DIAG_ERROR, "Uploading %i bytes to RAM at 0x%08X\n", static_cast<int>(size), load_address);

    // One block holding the whole program is announced, whatever the pieces.
    put_le32(payload, size);
    put_le32(payload + 4, 1);
    put_le32(payload + 8, size);
    put_le32(payload + 12, load_address);
    espcomm_request.checksum = espcomm_xor_checksum(payload, 16);
    if (espcomm_send_command(RAM_DOWNLOAD_BEGIN, payload, 16, 0) == 0) {
        diag_log(DIAG_WARNING, "espcomm_send_command(RAM_DOWNLOAD_BEGIN) failed");
        espcomm_close();
        return 0;
    }

    diag_log(DIAG_DETAIL, "writing to RAM");
    espcomm_bulk_transfer = 1;
    unsigned char* area = payload + LOADER_BLOCK_HEADER_SIZE;
    uint32_t sequence = 0;
    for (uint32_t done = 0; done < size; ++sequence) {
        uint32_t piece = size - done < LOADER_BLOCK_SIZE ? size - done : LOADER_BLOCK_SIZE;
        uint32_t padded = (piece + 3) & ~3u;
        put_block_header(payload, padded, sequence);
        std::memset(area, 0xFF, LOADER_BLOCK_SIZE);
        std::memcpy(area, data + done, piece);
        espcomm_request.checksum = espcomm_xor_checksum(area, static_cast<uint16_t>(padded));
        if (espcomm_send_command(RAM_DOWNLOAD_DATA, payload, static_cast<uint16_t>(padded + LOADER_BLOCK_HEADER_SIZE),
                                 0) == 0) {
            diag_log(DIAG_WARNING, "espcomm_send_command(RAM_DOWNLOAD_DATA) failed");
            espcomm_close();
            espcomm_bulk_transfer = 0;
            return 0;
        }
        done += piece;
        diag_print(DIAG_ERROR, ".");
        diag_flush();
    }
    espcomm_bulk_transfer = 0;
    diag_print(DIAG_ERROR, "\n");
    if (loader_stop_here(LoaderStopPoint::BeforeProgram)) return 0;

    put_le32(payload, entry_address == 0 ? 1 : 0);
    put_le32(payload + 4, entry_address);
    espcomm_request.checksum = 0;
    // The program may start before the loader answers; the answer is not
    // relied on.
    espcomm_send_command(RAM_DOWNLOAD_FINISH, payload, 8, 0);
    return 1;
}
