// The flash writer: an ESP8266 program (module/flash_writer.c, compiled by
// the build) that, loaded into the module's RAM by the RAM upload and
// started, takes a deflate stream over the line in checked frames
// (module/flash_writer_protocol.h), unpacks it and erases and writes the
// listed sectors with it, answering each frame once it is written. Its
// first three words are its parameters (the number of sectors, the stream's
// unpacked length, where the list lies); the list follows the program, one
// word per sector: its flash address. Given a base (words 3 to 8: its flash
// address, length and MD5), the stream is a difference from the base, which
// the writer checks first and rebuilds the image from. flash_writer_program_for
// builds the whole upload.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "loader/flash_verifier_program.h"
#include "module_images/flash_writer_image.h"

inline constexpr int kFlashWriterProgramSize = kFlashWriterImageSize;
inline constexpr uint32_t kFlashWriterLoadAddress = kFlashWriterImageLoadAddress;
inline constexpr uint32_t kFlashWriterEntryAddress = kFlashWriterImageEntryAddress;

// The image a difference was made from, where the module holds it.
struct WriterBase {
    uint32_t address = 0;
    uint32_t length = 0;  // 0: no base
    Md5Digest md5{};
};

// `sectors`: flash addresses, multiples of 4096, in the order the stream
// fills them; `total`: the stream's unpacked length (with a base: the
// image's length).
std::vector<unsigned char> flash_writer_program_for(std::span<const uint32_t> sectors, uint32_t total,
                                                    const WriterBase& base = {});
