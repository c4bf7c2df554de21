/*
 * Builds the copier's upload by filling in the parameter words of a fresh copy of the compiled
 * image and appending the sector list.
 */
#include "loader/flash_copy_program.h"

#include <cassert>

#include "loader/words.h"

namespace {

// Byte offsets of the parameter words.
constexpr int kSourceWord = 0x00;
constexpr int kTargetWord = 0x04;
constexpr int kLengthWord = 0x08;
constexpr int kSectorsWord = 0x0C;
constexpr int kListAddressWord = 0x10;
constexpr int kExpectedWords = 0x14;
constexpr uint32_t kSectorSize = 4096;

}  // namespace

std::vector<unsigned char> flash_copy_program_for(uint32_t source, uint32_t target, uint32_t length,
                                                  std::span<const uint32_t> sectors, const Md5Digest& expected) {
    assert(source % kSectorSize == 0 && target % kSectorSize == 0);
    std::vector<unsigned char> program(FlashCopierImage, FlashCopierImage + kFlashCopyProgramSize);
    put_le32(&program[kSourceWord], source);
    put_le32(&program[kTargetWord], target);
    put_le32(&program[kLengthWord], length);
    put_le32(&program[kSectorsWord], static_cast<uint32_t>(sectors.size()));
    // Once loaded, the list lies directly behind the image, so the words appended below must start
    // exactly at the image's end.
    put_le32(&program[kListAddressWord], kFlashCopyLoadAddress + kFlashCopyProgramSize);
    for (size_t i = 0; i < expected.size(); ++i) program[kExpectedWords + i] = expected[i];
    for (uint32_t sector : sectors) {
        program.resize(program.size() + 4);
        // Sector 3 is stored as the byte offset 0x3000. The address is taken after the resize,
        // which may have moved the storage.
        put_le32(&program[program.size() - 4], sector * kSectorSize);
    }
    return program;
}
