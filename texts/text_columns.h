// Text laid out in a terminal's columns: its width, padding to a column and
// lines cut between words. UTF-8 counts one column per character (the
// tool's Cyrillic and its dashes alike). Pure.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The columns of text as a terminal shows them (UTF-8: one per character).
size_t text_width(const std::string& text);

// `text` with blanks after it up to `width` columns (as it is when wider).
std::string pad_to_width(const std::string& text, size_t width);

// `text` in lines of at most `width` columns, cut at blanks (a word longer
// than a line is cut where the line ends).
std::vector<std::string> wrap_words(const std::string& text, size_t width);
