// Any program in the simulated module's RAM through the interpreter, with
// the two ROM routines: it must end, hung, faulted or at the step limit,
// always with a text that says where or why, and never touch memory outside
// what the module has.
//
// Input: two bytes for the entry point (an offset into instruction RAM),
// then the code, loaded at the start of instruction RAM.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "sim/cpu.h"
#include "sim/protocol.h"

namespace {

constexpr uint64_t kStepLimit = 20000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size - 2 > sim::kIramSize) return 0;
    const uint32_t entry = sim::kIramBase + ((uint32_t(data[0]) | uint32_t(data[1]) << 8) % sim::kIramSize);

    // One flash serves every input (a 4 MiB allocation per input would cost
    // more than the run); it is blanked again after a program that wrote it,
    // so that each input runs the same way whatever ran before it.
    static sim::NorFlash flash(sim::kFlashSize);
    sim::Ram ram;
    FUZZ_CHECK(ram.write(sim::kIramBase, std::span<const uint8_t>(data + 2, size - 2)));
    size_t sent = 0;
    sim::RomServices rom{flash, ram, [&sent](std::span<const uint8_t> bytes, std::chrono::milliseconds) { sent += bytes.size(); }};

    const sim::RunResult result = sim::runProgram(entry, rom, kStepLimit);
    FUZZ_CHECK(!result.text.empty());
    FUZZ_CHECK(result.steps <= kStepLimit);
    FUZZ_CHECK((result.outcome == sim::RunResult::StepLimit) == (result.steps == kStepLimit));
    if (!flash.erased())
        FUZZ_CHECK(flash.eraseSectors(0, sim::kFlashSize / sim::kSectorSize));
    return 0;
}
