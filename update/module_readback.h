// A copy of the module's firmware saved to a file, behind `pelorus-wifi
// read` and the windows' "Сохранить прошивку модуля…".
//
// 1. Synchronise with the ROM loader and attach the flash.
// 2. The flash reader (loader/flash_reader_stream.h) finds the copy's used
//    length itself (1 MiB at 0x001000 or 0x101000, to the end of its last
//    sector not erased) and sends only that, packed. A copy with every
//    sector erased is reported as empty.
// 3. The module is restarted into its loader and the sector hasher sends
//    the MD5 of every used sector, read anew; each sector read back must be
//    the one the module hashed.
// 4. "WRUN", the session closed, and only then the file written: aside,
//    renamed when whole (readback_file.h).
//
// The file ends at a sector boundary, so its MD5 is not that of the file
// once written; as any .bin beside an image it can be the base of a later
// difference update. The progress: the sectors read, with the stage
// line's "Чтение копии …" (the bar from 0), then the digests as they come
// (from 0 again). Every outcome is one message through the front end.
// Plain C++: the window runs it on its worker thread, the command line on
// its own.
#pragma once

#include <cstdint>
#include <string>

#include "loader/flash_verifier_program.h"
#include "loader/raw_update.h"

enum class ReadbackResult {
    Saved,
    NoSession,      // the port did not open or the module did not answer
    HasherSilent,   // the sector hasher did not answer
    Empty,          // every sector of the copy is erased: nothing read
    ReaderSilent,   // the flash reader did not answer
    FlashFailed,    // the module could not read its flash
    SectorDiffers,  // a sector came other than the hasher saw it
    LineFailed,     // the frames stopped coming, or the device went
    Unsavable,      // the file cannot be saved where it is to go: nothing read, the port not touched
    NotSaved,       // read whole, but the file could not be written
};

struct ReadbackOutcome {
    ReadbackResult result = ReadbackResult::NoSession;
    uint32_t size = 0;  // with Saved: the file's
    Md5Digest md5{};
};

inline constexpr uint32_t kReadbackCopyLength = 0x100000;
// Copy 1 or 2: its flash offset.
inline constexpr uint32_t readback_copy_offset(int copy) {
    return copy == 2 ? kRawImageSecondOffset : kRawImageFirstOffset;
}

// The messages, the file's name and copy filled in where they say so.
std::string readback_saved_text(const std::string& file, int copy, uint32_t size, const Md5Digest& md5);
std::string readback_failure_text(ReadbackResult result, int copy, uint32_t sector = 0,
                                  const std::string& reason = "");

// `copy`: 1 or 2.
ReadbackOutcome run_module_readback(const std::string& port, int copy, const std::string& file,
                                    UpdateFrontEnd& front_end);
