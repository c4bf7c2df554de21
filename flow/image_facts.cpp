/*
 * Looks at the file's size first and reads its bytes for the digest only within the limit, so each
 * early return hands back whatever is known by then.
 */
#include "flow/image_facts.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "link/utf8_path.h"
#include "loader/flash_verify.h"

namespace {

// 16,777,216 bytes; a file of exactly that size is still read.
constexpr uint64_t kHashedImageMax = 16u << 20;

}  // namespace

ImageFacts read_image_facts(const std::string& path) {
    ImageFacts facts;
    struct stat info;
    if (utf8_stat(path, &info) != 0 || info.st_size < 0) return facts;
    facts.size = static_cast<uint64_t>(info.st_size);
    if (*facts.size > kHashedImageMax) return facts;
    std::FILE* file = utf8_fopen(path, "rb");
    if (!file) return facts;
    std::vector<unsigned char> bytes;
    unsigned char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return facts;
    // Counted from the bytes read, so size and MD5 agree even when the file changed after the
    // stat.
    facts.size = bytes.size();
    facts.md5 = md5_text(md5_of(bytes.data(), bytes.size()));
    return facts;
}
