// Reads a region of the module's flash back through the flash reader
// (flash_reader_program.h): loads and starts the reader, takes its frames
// (module/flash_reader_protocol.h) and unpacks the stream with zlib. The
// module says first how much of the region is used (up to its last sector
// that is not erased) and sends only that; the caller checks each sector
// against the sector hasher's digest afterwards.
//
// Each frame that checks and comes in turn is answered at once. A frame that
// comes broken or out of turn, or does not come in time, is asked for again;
// four tries in a row without the frame expected end the read. A reader
// that sends nothing at all within the usual 2000 ms is taken as one that
// did not start.
//
// The session must be open with the flash attached; afterwards the module
// stays in the reader until "WPRG" or "WRUN". The installed progress
// (progress.h) steps once a sector unpacked; `on_length` hears the used
// length when it comes, before the first step. Caller: the read-back flow, on
// one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>


enum class ReaderResult {
    Read,         // the used bytes came whole
    Silent,       // the reader sent nothing: it did not start
    FlashFailed,  // the module could not read its flash
    Failed,       // no upload, the device went, the frames stopped coming or the stream is corrupt
};

struct ReadBack {
    ReaderResult result = ReaderResult::Failed;
    std::vector<unsigned char> bytes;  // with Read: the region's used bytes (none when it is all erased)
};

// `length`: the region's, the most that may come.
ReadBack espcomm_read_flash(uint32_t offset, uint32_t length, const std::function<void(uint32_t)>& on_length = {});
