// The flash copier: an ESP8266 program (module/flash_copier.c, compiled by
// the build) that, loaded into the module's RAM by the RAM upload
// (ram_upload.h) and started, copies the listed 4 KiB sectors from one flash
// region to another with the ROM's SPIEraseSector, SPIRead and SPIWrite,
// then hashes both regions whole with the ROM's MD5 and sends the two
// digests back as one SLIP frame (34 bytes on the line), then waits in an
// endless loop. It hashes the source first and copies nothing unless that
// digest is the expected one, so a source that does not hold the image
// never overwrites the target. Its first nine words are its parameters (the
// regions, their length, the number of sectors, where their list lies, the
// source's expected MD5); the list follows the program, one word per
// sector: its byte offset within the regions.
// flash_copy_program_for builds the whole upload.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "loader/flash_verifier_program.h"
#include "module_images/flash_copier_image.h"

inline constexpr int kFlashCopyProgramSize = kFlashCopierImageSize;
inline constexpr uint32_t kFlashCopyLoadAddress = kFlashCopierImageLoadAddress;
inline constexpr uint32_t kFlashCopyEntryAddress = kFlashCopierImageEntryAddress;
inline constexpr int kFlashCopyReplySize = 2 + 2 * 16;

// The program and its list: copy `sectors` (indices from 0, sector i being
// the bytes from i * 4096) of the `length`-byte region at `source` to the
// region at `target`, when the source's MD5 is `expected`; both offsets are
// multiples of 4096.
std::vector<unsigned char> flash_copy_program_for(uint32_t source, uint32_t target, uint32_t length,
                                                  std::span<const uint32_t> sectors, const Md5Digest& expected);
