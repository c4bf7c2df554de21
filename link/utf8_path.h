// Files named by UTF-8 text, as every path in this program is (on Windows
// the command line's arguments are made UTF-8 at start, see
// cli/process_setup.h). POSIX takes the bytes as they stand; Windows' narrow
// calls would read them in the ANSI code page, where a Cyrillic name is lost
// unless the system happens to be set to Russian, so there the path goes to
// the wide calls, converted from UTF-8. Each system answers these in its own
// folder (system/posix/utf8_path.cpp, system/win32/utf8_path.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

// A UTF-8 path as std::filesystem takes it, and back: its narrow strings are
// the ANSI code page on Windows, its u8 strings UTF-8 everywhere.
inline std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
inline std::string utf8_from_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// std::fopen of a UTF-8 path.
std::FILE* utf8_fopen(const std::string& path, const char* mode);

// What the program asks of a file it was named: is it a plain file (no
// folder, device or pipe), and how long.
struct FileFacts {
    bool regular = false;
    uint64_t size = 0;
};

// The facts of the file at a UTF-8 path; false with errno set when the
// system cannot tell (no such file, no access). On Windows a size beyond
// 2 GiB fails with EOVERFLOW: no image of ours is that long.
bool utf8_file_facts(const std::string& path, FileFacts& facts);
