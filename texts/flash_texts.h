#pragma once

#include <string>

// What the window's flash button and the flash command say before either
// update starts, whatever the image's kind (.bin or .rom).
inline constexpr const char* kFileNotFound = "Файл не найден";

// kFileNotFound with the name the user gave on the line after: which file.
inline std::string file_not_found_message(const std::string& name) { return std::string(kFileNotFound) + "\n" + name; }
