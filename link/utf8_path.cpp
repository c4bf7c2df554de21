/*
 * Opens and examines files named by UTF-8 text: on Windows the path is converted to UTF-16 for the
 * wide calls, elsewhere its bytes go unchanged to fopen and stat.
 */
#include "link/utf8_path.h"

#ifdef _WIN32

#include <windows.h>

#include <cerrno>

std::string utf8_from_wide(const wchar_t* text) {
    // The length -1 makes the size include the ending null: "abc" measures 4, an empty text 1 and
    // a failed conversion 0, so the check for 1 or less covers the last two.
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

int utf8_stat(const std::string& path, struct stat* info) {
    struct _stat64 wide_info {};
    if (::_wstat64(wide_from_utf8(path).c_str(), &wide_info) != 0) return -1;
    *info = {};
    // Only the mode and the size are carried over; the other fields stay zero.
    info->st_mode = wide_info.st_mode;
    // A size beyond what the narrow record holds is no image of ours.
    info->st_size = static_cast<decltype(info->st_size)>(wide_info.st_size);
    // Comparing after the narrowing catches a size that st_size could not hold.
    if (static_cast<long long>(info->st_size) != wide_info.st_size) {
        errno = EOVERFLOW;
        return -1;
    }
    return 0;
}

#else

std::FILE* utf8_fopen(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

int utf8_stat(const std::string& path, struct stat* info) { return ::stat(path.c_str(), info); }

#endif
