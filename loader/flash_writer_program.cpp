/*
 * Builds the writer's upload: a copy of the program image with its parameters filled in, then the
 * sector list. Without a base the default zeros are written to the base words.
 */
#include "loader/flash_writer_program.h"

#include <cassert>

#include "loader/words.h"

namespace {

// Byte offsets of the parameter words.
constexpr int kSectorsWord = 0x00;
constexpr int kTotalWord = 0x04;
constexpr int kListAddressWord = 0x08;
constexpr int kBaseWord = 0x0C;
constexpr int kBaseLengthWord = 0x10;
constexpr int kBaseMd5Words = 0x14;

}  // namespace

std::vector<unsigned char> flash_writer_program_for(std::span<const uint32_t> sectors, uint32_t total,
                                                    const WriterBase& base) {
    std::vector<unsigned char> program(FlashWriterImage, FlashWriterImage + kFlashWriterProgramSize);
    put_le32(&program[kSectorsWord], static_cast<uint32_t>(sectors.size()));
    put_le32(&program[kTotalWord], total);
    // The list is appended straight after the image, so it starts where the image ends in the
    // module's RAM.
    put_le32(&program[kListAddressWord], kFlashWriterLoadAddress + kFlashWriterProgramSize);
    assert(base.address % 4 == 0);
    put_le32(&program[kBaseWord], base.address);
    put_le32(&program[kBaseLengthWord], base.length);
    // The digest is copied byte by byte, in its own order, to 0x14 to 0x23.
    for (size_t i = 0; i < base.md5.size(); ++i) program[kBaseMd5Words + i] = base.md5[i];
    for (uint32_t address : sectors) {
        assert(address % 4096 == 0);
        // Growing may move the storage, so the position is taken anew after each resize.
        program.resize(program.size() + 4);
        put_le32(&program[program.size() - 4], address);
    }
    return program;
}
