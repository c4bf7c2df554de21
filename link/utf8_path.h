// Files named by UTF-8 text, as every path in this program is (on Windows
// the command line's arguments are made UTF-8 at start, see
// cli/process_setup.h). POSIX takes the bytes as they stand; Windows' narrow
// calls would read them in the ANSI code page, where a Cyrillic name is lost
// unless the system happens to be set to Russian, so there the path goes to
// the wide calls, converted from UTF-8.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

// std::fopen of a UTF-8 path.
std::FILE* utf8_fopen(const std::string& path, const char* mode);

// stat() of a UTF-8 path: 0, or -1 with errno set. On Windows only the type
// and the size are filled in.
int utf8_stat(const std::string& path, struct stat* info);

#ifdef _WIN32
// UTF-16 text to UTF-8 and back.
std::string utf8_from_wide(const wchar_t* text);
std::wstring wide_from_utf8(const std::string& text);
#endif
