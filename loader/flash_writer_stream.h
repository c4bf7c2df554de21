// Sends a deflate stream through the flash writer (flash_writer_program.h):
// loads and starts the writer, then sends the stream's frames and takes
// each one's answer (module/flash_writer_protocol.h).
//
// Frames go out in sequence; while one is being written the next may have
// its first WRITER_LEAD bytes on the line, which the module's FIFO holds
// through an erase, so the line does not stand idle while the module
// works. A frame is sent again when the module asks for it (it did not
// check) or its answer does not come in time (lost); a repeat the module has
// written already is only answered. Four tries a frame. A writer that does
// not say it has started within the usual 2000 ms is taken as one that did
// not start.
//
// The session must be open with the flash attached; afterwards the module
// stays in the writer until "WPRG" or "WRUN". Progress steps once a frame.
// A stop request is taken before the writer starts and between frames, once
// a frame is answered.
// Caller: the fast update, on one thread.
#pragma once

#include <cstdint>
#include <span>

#include "loader/flash_writer_program.h"

// One piece of the stream, and about how many sectors the module finishes
// with it, not fewer (for the time its answer may take).
struct WriterFrame {
    uint32_t offset = 0;
    uint32_t length = 0;  // 1..WRITER_FRAME_DATA
    uint32_t sectors = 0;
};

enum class WriterResult {
    Written,      // every frame answered, the last with the stream's end: all sectors written
    Silent,       // the writer did not say it started: nothing written
    BaseDiffers,  // the module does not hold the base the difference was made from: nothing written
    Failed,   // no upload, or the exchange broke off, or the module refused: the sectors are half written
    Stopped,  // stopped as asked (stop_request.h): before the writer started (nothing written) or
              // between frames (the frames answered are written); loader_stop_point() says which
};

// With a base (flash_writer_program.h), the stream is a difference from it
// and `total` the image's length; the writer checks the base before it says
// it has started, which the wait for it allows for.
WriterResult espcomm_write_stream(std::span<const uint32_t> sectors, uint32_t total,
                                  std::span<const unsigned char> stream, std::span<const WriterFrame> frames,
                                  const WriterBase& base = {});
