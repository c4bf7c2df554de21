#pragma once

// What the window's flash button and the flash command say before either
// update starts, whatever the image's kind (.bin or .rom).
inline constexpr const char* kFileNotFound = "Файл не найден";
