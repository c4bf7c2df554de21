/*
 * Converts zero-terminated text between UTF-16 and UTF-8, each way with one call to measure and
 * one to fill.
 */
#include "link/wide_text.h"

#include <windows.h>

std::string utf8_from_wide(const wchar_t* text) {
    // Length -1 counts the terminator too: "A" gives 2, an empty text 1, a failure 0.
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
    // The terminator was written as well and must not stay as a character.
    wide.resize(static_cast<size_t>(size - 1));
    return wide;
}
