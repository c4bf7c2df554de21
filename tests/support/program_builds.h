// Two builds of one program, as a next release differs from the last:
// functions of code-like bytes whose calls name other functions by their
// absolute address, so that a function added early moves every address
// after it. For the difference update's tests (the benchmark links real
// code: bench/release_builds.cmake).
#pragma once

#include <cstdint>
#include <vector>

// `functions` functions; `added` puts a new function of that many bytes
// before the third; `replaced` gives function 40 other code.
std::vector<unsigned char> program_build(int functions, uint32_t added, bool replaced);
