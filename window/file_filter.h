// The filter of the flash button's file dialog, given to the window by the
// shared flow so that both windows offer the same files.
#pragma once

#include <string>
#include <vector>

// The file dialog's one filter entry: its caption and the name patterns.
// Qt shows it as "Прошивки (*.rom *.bin)", Win32 as "Прошивки" with
// "*.rom;*.bin".
struct FileFilter {
    std::string caption;
    std::vector<std::string> patterns;
};
FileFilter firmware_file_filter();
// "Прошивки (*.rom *.bin)": the caption with the patterns in brackets.
std::string file_filter_text(const FileFilter& filter);
