// The flash copier: a 336-byte ESP8266 program (source in
// flash_copy_program.S) that, loaded into the module's RAM by the RAM upload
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

inline constexpr int kFlashCopyProgramSize = 336;
// The bytes the assembler makes of flash_copy_program.S.
extern const unsigned char FlashCopyProgram[kFlashCopyProgramSize];
inline constexpr uint32_t kFlashCopyLoadAddress = 0x40100000;
inline constexpr uint32_t kFlashCopyEntryAddress = 0x40100054;
inline constexpr int kFlashCopyReplySize = 2 + 2 * 16;

// The program and its list: copy `sectors` (indices from 0, sector i being
// the bytes from i * 4096) of the `length`-byte region at `source` to the
// region at `target`; both offsets are multiples of 4096.
std::vector<unsigned char> flash_copy_program_for(uint32_t source, uint32_t target, uint32_t length,
                                                  std::span<const uint32_t> sectors);
