// UTF-8 text, as the program holds every text and path, to UTF-16 and back,
// for the wide calls of Windows. Only Windows code calls these, and only
// Windows defines them (system/win32/utf8_path.cpp).
#pragma once

#include <string>

std::string utf8_from_wide(const wchar_t* text);
std::wstring wide_from_utf8(const std::string& text);
