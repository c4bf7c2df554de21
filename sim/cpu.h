// Runs a program that the ROM loader has put into RAM, one instruction at a
// time, with the core's instructions (xtensa.h, carried out by core.h's
// groups) and the ROM routines of protocol.h (the flash routines, the MD5
// routines, send a buffer as one SLIP frame) done by the simulator. The
// program starts on the ROM's stack (kStackAtEntry) with a0 pointing back
// into the ROM. Called by the ROM loader after a RAM_DOWNLOAD_FINISH
// with an entry address.
//
// The flash routines are as strict as the ROM's: addresses and lengths of
// reads and writes in whole words, a write only clears bits (a sector not
// erased first keeps the AND of old and new), an erase sets one 4 KiB sector
// to 0xFF and takes its time, which delays every frame the program sends
// after it.
//
// A program may read the first UART's receive FIFO (RomServices::line):
// when it finds the FIFO empty, its run pauses (Waiting) and resume() goes on
// once bytes have come. Only with interrupts masked (rsil) does it see them:
// otherwise the ROM's own UART handler takes them first.
//
// A run ends in one of three ways: the program jumps to itself (the usual
// "wait here for ever": the module is hung until it is reset), it faults (an
// instruction the core does not have, code outside instruction RAM, data
// outside RAM, a byte or half-word access to instruction RAM, a store into
// the ROM's data below its stack, a call to an unknown address, a ROM
// routine given a bad range), or it is
// still running after the step limit (counted from its start, or from the
// last time it waited for the line), which is taken as hung as well. The
// ROM routines leave a3..a11 changed, as the call0 convention allows, so a
// program must keep what it needs across a call in a12..a15.
#pragma once

#include "sim/memory.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace sim {

struct RunResult {
    enum Outcome { Hung, Faulted, StepLimit, Waiting } outcome = Hung;  // Waiting: for the line
    std::string text;      // the fault, or where the program stopped
    uint64_t steps = 0;    // instructions executed, and the ROM routines' work (kRomBytesPerStep)
    uint32_t stack_bytes = 0;  // the deepest the program went below its stack pointer at entry
    std::chrono::milliseconds erasing{0};  // the flash erases of this run (since it last resumed)
};

struct RomServices {
    NorFlash& flash;
    Ram& ram;
    // The raw bytes for the line, and how long the program had worked
    // (erasing) before it sent them.
    std::function<void(std::span<const uint8_t>, std::chrono::milliseconds)> send_frame;
    int sector_erase_ms = 0;      // what SPIEraseSector takes
    int corrupt_written_at = -1;  // Faults::corrupt_copy_at
    const std::deque<uint8_t>* line = nullptr;  // the receive FIFO; the program's reads take from `take`
    std::function<uint8_t()> take = {};        // pops the FIFO's oldest byte (line is not empty)
    int weak_read_at = -1;                     // Faults::weak_read_at
    int weak_reads = 0;                        // the reads of that byte so far
};

// A ROM routine runs a loop of its own over the bytes it reads, writes,
// hashes or sends: each kRomBytesPerStep of them count as one step, so that
// a program calling routines over and over is bounded by the step limit as
// one that loops by itself is. The default limit leaves room for a program
// that packs what it sends (the flash reader): some seven million steps for
// a block of firmware between two waits for the line, well under a second
// of the module's 80 MHz.
inline constexpr uint64_t kRomBytesPerStep = 64;
inline constexpr uint64_t kDefaultStepLimit = 50'000'000;

RunResult runProgram(uint32_t entry, RomServices& rom, uint64_t step_limit = kDefaultStepLimit);

// A program that may wait for the line: each resume() runs it on until it
// ends, faults, exceeds the step limit, or waits (RunResult::Waiting).
// `rom` must outlive it.
class ProgramRun {
public:
    virtual ~ProgramRun() = default;
    virtual RunResult resume() = 0;
    virtual bool interruptsMasked() const = 0;
};
std::unique_ptr<ProgramRun> startProgram(uint32_t entry, RomServices& rom, uint64_t step_limit = kDefaultStepLimit);

}  // namespace sim
