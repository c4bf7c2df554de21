/*
 * Builds the flash reader's upload: a copy of the compiled image whose first two words become
 * offset and length.
 */
#include "loader/flash_reader_program.h"

#include <cassert>

#include "loader/words.h"

std::vector<unsigned char> flash_reader_program_for(uint32_t offset, uint32_t length) {
    assert(offset % 4 == 0);
    std::vector<unsigned char> program(FlashReaderImage, FlashReaderImage + kFlashReaderProgramSize);
    put_le32(&program[0], offset);
    put_le32(&program[4], length);
    return program;
}
