// What the command line says when CLI11 refuses the arguments, in the
// command line's own language: an unknown option is named (not the file or
// value that happens to stand beside it), a missing value, a value not
// allowed, options that need or exclude one another.
#pragma once

#include <CLI/Error.hpp>
#include <string>
#include <vector>

// `remaining`: the arguments the parser could not place, in their order
// (CLI::App::remaining()).
std::string parse_error_text(const CLI::ParseError& error, const std::vector<std::string>& remaining);
