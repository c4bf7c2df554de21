// 64-bit offsets through off_t (the build asks for large files where the
// system needs it).
#include "link/file_offsets.h"

#include <sys/stat.h>
#include <sys/types.h>

bool seek_from_end(std::FILE* file, int64_t back) { return ::fseeko(file, static_cast<off_t>(-back), SEEK_END) == 0; }

int64_t file_position(std::FILE* file) { return static_cast<int64_t>(::ftello(file)); }

bool open_file_size(std::FILE* file, uint64_t& size) {
    struct stat info;
    if (::fstat(::fileno(file), &info) != 0) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}
