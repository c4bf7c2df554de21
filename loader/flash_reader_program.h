// The flash reader: an ESP8266 program (module/flash_reader.c, compiled by
// the build) that, loaded into the module's RAM by the RAM upload and
// started, reads one region of the flash and sends it packed as one raw
// deflate stream in checked frames the tool answers
// (module/flash_reader_protocol.h). Its first two words are its parameters:
// the region's flash address and length.
#pragma once

#include <cstdint>
#include <vector>

#include "module_images/flash_reader_image.h"

inline constexpr int kFlashReaderProgramSize = kFlashReaderImageSize;
inline constexpr uint32_t kFlashReaderLoadAddress = kFlashReaderImageLoadAddress;
inline constexpr uint32_t kFlashReaderEntryAddress = kFlashReaderImageEntryAddress;

// `offset`: a multiple of 4.
std::vector<unsigned char> flash_reader_program_for(uint32_t offset, uint32_t length);
