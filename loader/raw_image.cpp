/*
 * Loads an image file into memory, reports its size and hash, and turns away images of an unusable
 * size. Reading comes first, since the other steps work on the bytes held and not on the file.
 */
#include "loader/raw_image.h"

#include <algorithm>
#include <cstdio>

#include "link/diag.h"
#include "link/file_offsets.h"
#include "link/log_record.h"
#include "link/utf8_path.h"
#include "loader/flash_verify.h"
#include "loader/raw_update.h"

std::optional<RawImage> read_raw_image(const std::string& image_path) {
    std::FILE* file = utf8_fopen(image_path, "rb");
    if (!file) return std::nullopt;
    RawImage image;
    // The extra byte tells a file of exactly the limit from a longer one, which fills the buffer
    // and is refused later.
    image.bytes.resize(kRawImageMaxSize + 1);
    const size_t got = std::fread(image.bytes.data(), 1, image.bytes.size(), file);
    // Taken before fclose, after which the stream may no longer be used.
    const bool failed = std::ferror(file) != 0;
    uint64_t size = 0;
    // Falls back to the count read when the size cannot be had.
    image.file_size = open_file_size(file, size) ? size : got;
    std::fclose(file);
    if (failed) return std::nullopt;
    image.bytes.resize(got);
    return image;
}

ImageRead image_read_of(const RawImage& image) {
    ImageRead read;
    read.size = image.file_size;
    // Hashes only a file held whole; otherwise the MD5 would describe just its beginning.
    if (image.bytes.size() == image.file_size) read.md5 = md5_text(md5_of(image.bytes.data(), image.bytes.size()));
    return read;
}

void report_image_read(const std::string& image_path, const std::optional<RawImage>& image, UpdateFrontEnd& front_end) {
    if (!image) {
        // An unread image is logged by path alone, and the front end hears nothing.
        log_record_image(image_path);
        return;
    }
    const ImageRead read = image_read_of(*image);
    log_record_image(image_path, read.size, read.md5);
    front_end.imageRead(read);
}

bool refuse_raw_image(const RawImage& image, const std::string& image_path, UpdateFrontEnd& front_end) {
    if (image.bytes.empty()) {
        diag_log(DIAG_ERROR, "image %s is empty", image_path.c_str());
        front_end.showFailure(kRawImageEmpty);
        return true;
    }
    if (image.bytes.size() > kRawImageMaxSize) {
        diag_log(DIAG_ERROR, "image %s has %llu bytes, more than 0x%06X", image_path.c_str(),
                 std::max<unsigned long long>(image.file_size, image.bytes.size()), kRawImageMaxSize);
        front_end.showFailure(kRawImageTooLarge);
        return true;
    }
    return false;
}
