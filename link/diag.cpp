#include "diag.h"

#include <cstdarg>
#include <cstdio>

const signed char diag_threshold = 20;

namespace {
const char* const diag_prefixes[5] = {"error: ", "warning: ", "", "\t", "\t\t"};
FILE* diag_stream = stdout;
}  // namespace

extern "C" FILE* diag_set_output(FILE* stream) {
    FILE* previous = diag_stream;
    diag_stream = stream;
    return previous;
}

extern "C" FILE* diag_output(void) { return diag_stream; }

extern "C" void diag_flush(void) {
    if (diag_stream) std::fflush(diag_stream);
}

extern "C" void diag_log(int level, const char* format, ...) {
    if (level > diag_threshold || !diag_stream) return;
    // Negative levels are never passed by our callers; treat them as errors
    // rather than index outside the table.
    int index = level < 0 ? 0 : (level < 5 ? level : 4);
    std::fprintf(diag_stream, "%s", diag_prefixes[index]);
    va_list args;
    va_start(args, format);
    std::vfprintf(diag_stream, format, args);
    va_end(args);
    std::fprintf(diag_stream, "\r\n");
}

extern "C" void diag_print(int level, const char* format, ...) {
    if (level > diag_threshold || !diag_stream) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(diag_stream, format, args);
    va_end(args);
}
