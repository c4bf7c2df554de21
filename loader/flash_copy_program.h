// The flash copier: an ESP8266 program (module/flash_copier.c, compiled by
// the build) that, loaded into the module's RAM by the RAM upload
// (ram_upload.h) and started, copies the listed 4 KiB sectors from one flash
// region to another with the ROM's SPIEraseSector, SPIRead and SPIWrite,
// then hashes both regions whole with the ROM's MD5 and sends the two
// digests back as one SLIP frame (34 bytes on the line), then waits in an
// endless loop. Its first five words are its parameters (the regions, their
// length, the number of sectors and where their list lies); the list follows
// the program, one word per sector: its byte offset within the regions.
// flash_copy_program_for builds the whole upload.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "module_images/flash_copier_image.h"

inline constexpr int kFlashCopyProgramSize = kFlashCopierImageSize;
inline constexpr uint32_t kFlashCopyLoadAddress = kFlashCopierImageLoadAddress;
inline constexpr uint32_t kFlashCopyEntryAddress = kFlashCopierImageEntryAddress;
inline constexpr int kFlashCopyReplySize = 2 + 2 * 16;

// The program and its list: copy `sectors` (indices from 0, sector i being
// the bytes from i * 4096) of the `length`-byte region at `source` to the
// region at `target`; both offsets are multiples of 4096.
std::vector<unsigned char> flash_copy_program_for(uint32_t source, uint32_t target, uint32_t length,
                                                  std::span<const uint32_t> sectors);
