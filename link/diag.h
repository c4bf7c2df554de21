// Diagnostic log: the levelled text log of the serial link and the loader
// client, written to standard output unless a front end points it elsewhere
// (the command line keeps standard output for data and writes the log where
// its --log option says, or nowhere).
//
// Every line is: a prefix chosen by the level, the printf-formatted message,
// then CR LF. Levels run from 0 (an error that ends an operation) to 4 (byte
// level detail); a level above 4 is written with the level-4 prefix, a level
// above the fixed threshold (20) is not written. diag_print writes bare text
// (no prefix, no line end) for progress output built piece by piece.
// Neither flushes the stream; the progress writers call diag_flush themselves.
#pragma once

#include <stdio.h>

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

// Where the log goes: standard output at start; null writes nothing. Returns
// the stream in force before. The bytes written are the same either way.
FILE* diag_set_output(FILE* stream);
FILE* diag_output(void);
// A second stream every byte of the log also goes to, flushed after each
// write (a command's log file beside the window's standard output); null
// for none. Returns the copy in force before.
FILE* diag_set_copy(FILE* stream);
// Flushes the log's stream (progress output, after each block).
void diag_flush(void);

#ifdef __cplusplus
}
#endif
