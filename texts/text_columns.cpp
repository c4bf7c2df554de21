/*
 * Measures, pads and wraps UTF-8 text by counting the bytes that begin a character, so a Cyrillic
 * letter of two bytes takes one column and is not cut in half.
 */
#include "texts/text_columns.h"

#include <algorithm>

size_t text_width(const std::string& text) {
    // Continuation bytes of UTF-8 (10xxxxxx) add no column.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string pad_to_width(const std::string& text, size_t width) {
    const size_t shown = text_width(text);
    return shown >= width ? text : text + std::string(width - shown, ' ');
}

std::vector<std::string> wrap_words(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    std::string line;
    size_t start = 0;
    while (start < text.size()) {
        const size_t space = text.find(' ', start);
        std::string word = text.substr(start, space == std::string::npos ? std::string::npos : space - start);
        start = space == std::string::npos ? text.size() : space + 1;
        // Blanks in a row give empty words, so they shrink to one blank between words.
        if (word.empty()) continue;
        // The 1 is the blank before the word. A word wider than a line always ends the current
        // line here, so the loop below starts on an empty one.
        if (!line.empty() && text_width(line) + 1 + text_width(word) > width) {
            lines.push_back(line);
            line.clear();
        }
        // A word wider than a whole line: cut where the line ends (at a
        // character's first byte).
        while (line.empty() && text_width(word) > width && width > 0) {
            // At width 3 the cut stops at the fourth character's first byte.
            size_t cut = 0;
            for (size_t columns = 0; cut < word.size(); ++cut)
                if ((static_cast<unsigned char>(word[cut]) & 0xC0) != 0x80 && columns++ == width) break;
            lines.push_back(word.substr(0, cut));
            word.erase(0, cut);
        }
        line += (line.empty() ? "" : " ") + word;
    }
    // Empty or blank text still gives one empty line.
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}
