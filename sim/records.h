// What the simulated device is told to do and what it keeps a record of.
//
// Options and Faults configure a sim::Device (device.h); Request and Event are
// the entries of its record, read by tests through the Device's snapshots.
// Plain values, no behaviour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class Mode {
    Firmware,       // the radio module runs its firmware (the state at power-up)
    RomLoader,      // after "WPRG": the module's ROM loader takes SLIP frames
    PackageLoader,  // after "PROG" + 0xC0: the controller's own loader takes blocks
    Hung,           // a program started from RAM stopped in an endless loop, or faulted
    Program,        // a program started from RAM reads the line (the flash writer)
};

const char* modeName(Mode mode);

// Misbehaviour on demand. Defaults: a well-behaved device.
struct Faults {
    bool silent_loader = false;      // the ROM loader never answers (nor acts on) anything
    int drop_response = 0;           // k >= 1: no response to the k-th request frame the loader takes
                                     // (1-based, every request counted, sync included)
    int error_on_block = -1;         // n >= 0: FLASH_DOWNLOAD_DATA with sequence n answers status 1,
                                     // error code kErrorFlashWrite, and writes nothing
    int wrong_echo_on = 0;           // k >= 1: the response to the k-th request echoes command + 1
    int no_ask_from_frame = -1;      // n >= 0: no "ASK106" for package frame n and later ("PROG" is frame 0)
    bool split_ask = false;          // "ASK106" written in two separate writes ("AS", then "K106" kSplitGapMs later)
    int sync_answers = 8;            // answers to a LOADER_SYNC request ...
    int short_sync_requests = -1;    // ... for the first k sync requests (-1: all of them); later ones get 8
    int response_delay_ms = 0;       // delay before each ROM-loader response
    int cut_program_frame = -1;      // n >= 0: a frame sent by a program from RAM stops after its first n
                                     // bytes on the line (the rest is lost, as on a line that drops out)
    int corrupt_flash_at = -1;       // offset >= 0: once a flash block that covers this offset has been
                                     // written and acknowledged, one bit of the byte there flips (a write
                                     // that reports success but does not hold)
    int corrupt_copy_at = -1;        // offset >= 0: the same for a write by a program from RAM (SPIWrite):
                                     // once it has written this offset, one bit of the byte there flips
    int weak_read_at = -1;           // offset >= 0: a weak cell: the byte there reads right and with one bit
                                     // flipped in turn, by programs from RAM (SPIRead), right first
    bool programs_never_run = false;  // the loader takes and acknowledges a program for RAM, but the module
                                      // never answers from it (as one whose ROM routines lie elsewhere):
                                      // it hangs at the start until "WPRG" or "WRUN" resets it
    int never_run_program = 0;        // k >= 1: the same for the k-th program started (from 1), the others run
    int corrupt_program_byte = 0;     // k >= 1: the k-th byte a program takes from the line (from 1) arrives
                                      // with one bit flipped
    int drop_program_answer = 0;      // k >= 1: the k-th frame a program sends in answer to the line is lost
    int hang_up_after_program_bytes = -1;  // n >= 0: unplugged once programs have taken n bytes from the line

    // Faults of the line, placed by the count of bytes that came from the tool:
    int hang_up_after_bytes = -1;      // n >= 0: once n bytes have come, the device is unplugged: the
                                       // pseudo-terminal is closed (the tool's port hangs up), the link
                                       // (Options::link_path) removed, nothing more is sent or taken
    int silent_after_bytes = -1;       // n >= 0: from the n-th byte on, nothing more is sent (what is
                                       // queued is lost too); the device still takes and acts on bytes
    int late_answer_after_bytes = -1;  // n >= 0: the first answer caused by the n-th byte or a later one
                                       // goes out late_answer_ms late (and what follows it after it)
    int late_answer_ms = 2500;         // past the tool's 2000 ms time-out for an answer
};

// Upper bounds of the counts and times of Faults and Options: far beyond any
// use, low enough that no arithmetic on them overflows or a run takes hours.
inline constexpr int kMaxRequestIndex = 1'000'000;  // drop_response, wrong_echo_on, no_ask_from_frame, short_sync_requests
inline constexpr int kMaxBlockIndex = 4095;         // error_on_block: 4 MiB of 1024-byte blocks
inline constexpr int kMaxFlashOffset = 0x3FFFFF;    // corrupt_flash_at: the last byte of the 4 MiB flash
inline constexpr int kMaxByteCount = 1'000'000'000;  // hang_up_after_bytes, silent_after_bytes, late_answer_after_bytes
inline constexpr int kMaxSyncAnswers = 64;
inline constexpr int kMaxResponseDelayMs = 60'000;
inline constexpr int kMaxLineRate = 4'000'000;
inline constexpr int kMaxSectorEraseMs = 1'000;
inline constexpr int kMaxProgramSteps = 100'000'000;

// What a flash sector erase takes on the flash chips of the module's class.
inline constexpr int kRealisticSectorEraseMs = 40;

struct Options {
    std::string settings_json;  // text of the settings sector, followed by a zero byte; empty: the
                                // sector stays erased. Longer than 1023 bytes: the first 1024, no zero.
    int line_rate = 0;          // 0: no pacing; else bytes/s = line_rate / 10 in both directions
    Faults faults;
    bool verbose = false;       // every event to standard error, not only faults
    int sector_erase_ms = -1;   // time the ROM loader takes per erased 4 KiB sector before it answers
                                // FLASH_DOWNLOAD_BEGIN; -1: kRealisticSectorEraseMs with a line rate, else 0
    int fill_flash = -1;        // 0..255: every flash byte starts with this value (the settings sector
                                // is written over it); -1: the flash starts erased (0xFF)
    int program_steps = 0;      // instructions a program from RAM runs before it is taken as hung;
                                // 0: the interpreter's default (cpu.h)
    std::string link_path;      // non-empty: a symbolic link to the terminal's path, made at start and
                                // removed when the device is unplugged or goes, as udev names a device:
                                // a device started anew with the same link is "plugged back in"
};

// The erase time per sector that `options` stand for (resolves the -1 of sector_erase_ms).
int sectorEraseMs(const Options& options);

// Empty when every count and time in `options` lies within its bounds; else
// what is wrong, e.g. "sync_answers must be from 0 to 64, not 100".
std::string checkOptions(const Options& options);

// One ROM-loader request as taken from its frame (header fields and payload).
struct Request {
    uint8_t command = 0;
    uint16_t size = 0;
    uint32_t checksum = 0;
    std::vector<uint8_t> payload;
};

struct Event {
    enum Kind {
        ModeChange,     // mode: the new mode; text: what caused it
        DeviceCommand,  // text: "WPRG", "WRUN" or "PROG"
        LoaderRequest,  // request: the request taken
        PackageFrame,   // bytes: the block, unescaped; text: the frame number
        TestRequest,    // text: the answer line sent
        Fault,          // text: what went wrong (malformed input, interpreter fault, ...)
    } kind;
    Mode mode = Mode::Firmware;  // the mode after the event
    std::string text;
    Request request;
    std::vector<uint8_t> bytes;
};

}  // namespace sim
