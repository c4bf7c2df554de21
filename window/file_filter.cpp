/*
 * Builds the firmware filter and its one-line text, joining patterns with single spaces inside the
 * brackets.
 */
#include "window/file_filter.h"

FileFilter firmware_file_filter() {
    return {"Прошивки", {"*.rom", "*.bin"}};
}

std::string file_filter_text(const FileFilter& filter) {
    std::string text = filter.caption + " (";
    for (size_t i = 0; i < filter.patterns.size(); ++i)
        text += (i ? " " : "") + filter.patterns[i];
    return text + ")";
}
