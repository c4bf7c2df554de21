#include "diag.h"

#include <cstdarg>
#include <cstdio>
#include <string>

const signed char diag_threshold = 20;

namespace {
const char* const diag_prefixes[5] = {"error: ", "warning: ", "", "\t", "\t\t"};
FILE* diag_stream = stdout;
FILE* diag_copy = nullptr;

// Formats once and writes the same bytes to the log and to its copy; the
// copy is flushed at once, so a file keeps the log up to a crash.
void diag_write(const char* prefix, const char* format, va_list args, const char* suffix) {
    va_list again;
    va_copy(again, args);
    char small[512];
    const int length = std::vsnprintf(small, sizeof small, format, args);
    std::string text = prefix;
    if (length >= 0 && static_cast<size_t>(length) < sizeof small) {
        text += small;
    } else if (length >= 0) {
        const size_t start = text.size();
        text.resize(start + static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data() + start, static_cast<size_t>(length) + 1, format, again);
        text.resize(start + static_cast<size_t>(length));
    }
    va_end(again);
    text += suffix;
    if (diag_stream) std::fwrite(text.data(), 1, text.size(), diag_stream);
    if (diag_copy) {
        std::fwrite(text.data(), 1, text.size(), diag_copy);
        std::fflush(diag_copy);
    }
}
}  // namespace

extern "C" FILE* diag_set_output(FILE* stream) {
    FILE* previous = diag_stream;
    diag_stream = stream;
    return previous;
}

extern "C" FILE* diag_output(void) { return diag_stream; }

extern "C" FILE* diag_set_copy(FILE* stream) {
    FILE* previous = diag_copy;
    diag_copy = stream;
    return previous;
}

extern "C" void diag_flush(void) {
    if (diag_stream) std::fflush(diag_stream);
}

extern "C" void diag_log(int level, const char* format, ...) {
    if (level > diag_threshold || (!diag_stream && !diag_copy)) return;
    // Negative levels are never passed by our callers; treat them as errors
    // rather than index outside the table.
    int index = level < 0 ? 0 : (level < 5 ? level : 4);
    va_list args;
    va_start(args, format);
    diag_write(diag_prefixes[index], format, args, "\r\n");
    va_end(args);
}

extern "C" void diag_print(int level, const char* format, ...) {
    if (level > diag_threshold || (!diag_stream && !diag_copy)) return;
    va_list args;
    va_start(args, format);
    diag_write("", format, args, "");
    va_end(args);
}
