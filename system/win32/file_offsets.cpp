// 64-bit offsets through the runtime's own calls: std::fseek takes a long,
// 32 bits on Windows.
#include "link/file_offsets.h"

#include <sys/stat.h>

bool seek_from_end(std::FILE* file, int64_t back) { return ::_fseeki64(file, -back, SEEK_END) == 0; }

int64_t file_position(std::FILE* file) { return ::_ftelli64(file); }

bool open_file_size(std::FILE* file, uint64_t& size) {
    struct stat info;
    if (::fstat(::_fileno(file), &info) != 0) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}
