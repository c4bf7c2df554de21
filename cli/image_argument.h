// The port and the image file named on a command line (flash, verify).
#pragma once

#include <string>

// Throws UsageError for an empty port or file name; tells the user
// "Файл не найден" and returns false when the file is not a regular file
// (the window's check is "a file exists": a folder named fw.bin is not one).
bool image_file_given(const std::string& port, const std::string& file);

// The flash button's case-sensitive test of a file name's end.
bool ends_with(const std::string& text, const std::string& suffix);
