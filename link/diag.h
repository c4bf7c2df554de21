// Diagnostic log: the levelled text log of the serial link and the loader
// client, written to standard output.
//
// Every line is: a prefix chosen by the level, the printf-formatted message,
// then CR LF. Levels run from 0 (an error that ends an operation) to 4 (byte
// level detail); a level above 4 is written with the level-4 prefix, a level
// above the fixed threshold (20) is not written. diag_print writes bare text
// (no prefix, no line end) for progress output built piece by piece.
// Neither flushes standard output; the progress writers do that themselves.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum {
    DIAG_ERROR = 0,
    DIAG_WARNING = 1,
    DIAG_NOTICE = 2,
    DIAG_DETAIL = 3,
    DIAG_TRACE = 4,
};

extern const signed char diag_threshold;

void diag_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void diag_print(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif
