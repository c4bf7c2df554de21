// Windows' narrow calls read a path in the ANSI code page: the wide ones
// take it converted from UTF-8, as every text for a wide call is.
#include "link/utf8_path.h"

#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <utility>

#include "link/wide_text.h"

namespace {

// A size beyond what the narrow stat record holds is no image of ours:
// refused as that record's own call would.
bool fitsNarrowRecord(long long size) {
    using Narrow = decltype(std::declval<struct stat>().st_size);
    return static_cast<long long>(static_cast<Narrow>(size)) == size;
}

}  // namespace

std::string utf8_from_wide(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return "";
    std::string utf8(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(size - 1));
    return utf8;
}

std::wstring wide_from_utf8(const std::string& text) {
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (size <= 1) return L"";
    std::wstring wide(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
    wide.resize(static_cast<size_t>(size - 1));
    return wide;
}

std::FILE* utf8_fopen(const std::string& path, const char* mode) {
    return ::_wfopen(wide_from_utf8(path).c_str(), wide_from_utf8(mode).c_str());
}

bool utf8_file_facts(const std::string& path, FileFacts& facts) {
    struct _stat64 info {};
    if (::_wstat64(wide_from_utf8(path).c_str(), &info) != 0) return false;
    if (!fitsNarrowRecord(info.st_size)) {
        errno = EOVERFLOW;
        return false;
    }
    facts.regular = S_ISREG(info.st_mode);
    facts.size = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
    return true;
}
