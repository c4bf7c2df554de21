#include "diag.h"

#include <cstdarg>
#include <cstdio>

const signed char diag_threshold = 20;

namespace {
const char* const diag_prefixes[5] = {"error: ", "warning: ", "", "\t", "\t\t"};
}

extern "C" void diag_log(int level, const char* format, ...) {
    if (level > diag_threshold) return;
    // Negative levels are never passed by our callers; treat them as errors
    // rather than index outside the table.
    int index = level < 0 ? 0 : (level < 5 ? level : 4);
    std::printf("%s", diag_prefixes[index]);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\r\n");
}

extern "C" void diag_print(int level, const char* format, ...) {
    if (level > diag_threshold) return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}
