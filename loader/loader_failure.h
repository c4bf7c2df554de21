// Why the last exchange with the ROM loader failed, for the line under a
// failed update's message: the module never synchronised, an answer did not
// come, or the loader refused a request with its error flag; and which step
// of an upload it was (the erase, or block n of m).
//
// State: one record for the whole run, cleared when an update starts
// (loader_failure_clear) and filled by the command exchange (espcomm.h),
// the synchronisation (session.h) and the flash upload (flash_upload.h), on
// the thread that runs them.
#pragma once

#include <cstdint>
#include <string>

enum class LoaderFailureKind {
    None,
    NoSync,     // the loader never answered the synchronisation
    NoAnswer,   // a request got no answer within its time-out
    ErrorFlag,  // the loader answered with its error flag
    BadAnswer,  // an answer that was cut short or answered another command
};

enum class LoaderFailureStep { Other, Erase, Block };

struct LoaderFailure {
    LoaderFailureKind kind = LoaderFailureKind::None;
    LoaderFailureStep step = LoaderFailureStep::Other;
    uint32_t block = 0;   // 1-based, with step Block
    uint32_t blocks = 0;  // of the upload, with step Block
};

LoaderFailure loader_failure();
void loader_failure_clear();
// Puts back a record kept across an exchange whose outcome does not count.
void loader_failure_restore(const LoaderFailure& failure);
// The exchange's own outcome; the step is set by the upload that made it.
void loader_failure_note(LoaderFailureKind kind);
void loader_failure_at_step(LoaderFailureStep step, uint32_t block = 0, uint32_t blocks = 0);

// The reason line for a failed copy (0 the first, 1 the second), in words a
// technician can act on; "" when nothing is known.
std::string loader_failure_reason(const LoaderFailure& failure, int copy);
