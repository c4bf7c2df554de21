// POSIX takes a path's bytes as they stand: UTF-8 needs no conversion.
#include "link/utf8_path.h"

#include <sys/stat.h>

std::FILE* utf8_fopen(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool utf8_file_facts(const std::string& path, FileFacts& facts) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return false;
    facts.regular = S_ISREG(info.st_mode);
    facts.size = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
    return true;
}
