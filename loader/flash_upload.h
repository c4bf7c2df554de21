// Flash image upload through the ROM loader.
//
// espcomm_upload_file reads an image file whole and hands it to
// espcomm_upload_mem, which opens the loader session (session.h; nothing to
// do when it is open), has the loader erase the region (espcomm_flash_begin,
// preceded on an ESP32 by the flash geometry, espcomm_set_flash_params) and
// sends the image in 1024-byte FLASH_DOWNLOAD_DATA blocks, the last padded
// with 0xFF. The offset and chip come from espcomm_settings. While blocks go
// out it steps the front end's progress (progress.h) and writes dots and
// percentages to standard output, flushed per block.
//
// Success leaves the session open for a second upload or a reset; a failed
// begin or data request closes it. Caller: the raw update, on one thread.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LOADER_BLOCK_SIZE 1024u
#define LOADER_BLOCK_HEADER_SIZE 16u

// Header of a flash or RAM data request: four little-endian words.
typedef struct LoaderBlockHeader {
    uint32_t data_size;
    uint32_t sequence;
    uint32_t reserved0;
    uint32_t reserved1;
} LoaderBlockHeader;

// The erase computation for an ESP8266 (4096-byte sectors, 16 to a 64 KiB
// block): the size asked for is adjusted to the way the module's loader
// counts the sectors up to the end of the first block.
typedef struct LoaderEraseLayout {
    uint32_t first_sector_index;
    uint32_t total_sector_count;
    uint32_t head_sector_count;
    uint32_t adjusted_sector_count;
    uint32_t erase_size;
} LoaderEraseLayout;

LoaderEraseLayout espcomm_erase_layout(uint32_t size, uint32_t offset);

int espcomm_upload_file(const char* path);
// The same upload for a file whose contents the caller has read already
// (the same log, without reading again): both copies of an update are then
// the bytes that were checked, whatever happens to the file meanwhile.
int espcomm_upload_file_contents(const unsigned char* data, uint32_t size, const char* path);
int espcomm_upload_mem(const unsigned char* data, uint32_t size, const char* name);
uint32_t espcomm_flash_begin(uint32_t size, uint32_t offset);
uint32_t espcomm_set_flash_params(uint32_t flash_id, uint32_t total_size, uint32_t block_size,
                                  uint32_t sector_size, uint32_t page_size, uint32_t status_mask);

#ifdef __cplusplus
}
#endif
