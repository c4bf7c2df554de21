// RAM program upload and start through the ROM loader.
//
// espcomm_upload_mem_to_RAM opens the loader session if needed (session.h),
// announces one block with RAM_DOWNLOAD_BEGIN, sends the program in pieces of
// at most 1024 bytes (each rounded up to a multiple of 4 with 0xFF) with
// RAM_DOWNLOAD_DATA and ends with RAM_DOWNLOAD_FINISH, whose entry address
// makes the loader start the program (0: no start). What the program sends
// back is the caller's to read. It has a payload buffer of its own, touches
// no progress bar and writes one dot per piece to standard output.
//
// Success leaves the session open; a failed begin or data request closes it.
// Caller: the settings readout.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the finish request has been sent; 0 when the session does not open
// or a begin or data request fails.
int espcomm_upload_mem_to_RAM(const unsigned char* data, uint32_t size, uint32_t load_address,
                              uint32_t entry_address);

#ifdef __cplusplus
}
#endif
