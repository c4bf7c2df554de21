// The module's programs at their largest job, run by the simulator: the
// image's size, what they use of instruction and data RAM, how many steps
// (instructions, and the ROM routines' work) and how deep a stack they
// take. Prints the README's table.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "loader/flash_copy_program.h"
#include "loader/flash_verifier_program.h"
#include "loader/sector_hash_program.h"
#include "sim/cpu.h"
#include "sim/protocol.h"

namespace {

constexpr uint32_t kImageBytes = 0x100000;  // the largest raw image: 1 MiB a copy

void row(const char* name, const char* job, const std::vector<unsigned char>& upload, int image_size,
         uint32_t entry, uint32_t data_end) {
    sim::NorFlash flash(sim::kFlashSize);
    sim::Ram ram;
    sim::RomServices rom{flash, ram, [](std::span<const uint8_t>, std::chrono::milliseconds) {}};
    ram.write(sim::kIramBase, upload);
    const sim::RunResult result = sim::runProgram(entry, rom, 100'000'000);
    std::printf("| %s | %s | %d | %zu of 32768 | %u of 81920 | %llu | %u of %u |%s\n", name, job, image_size,
                upload.size(), data_end - sim::kDramBase, static_cast<unsigned long long>(result.steps),
                result.stack_bytes, sim::kStackAtEntry - sim::kRomStackLimit,
                result.outcome == sim::RunResult::Hung ? "" : (" " + result.text).c_str());
}

}  // namespace

int main() {
    std::printf("| Program | Job | Image bytes | Instruction RAM | Data RAM | Steps | Stack bytes |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    const FlashRegion both[] = {{0x001000, kImageBytes}, {0x101000, kImageBytes}};
    row("flash verifier", "two 1 MiB copies", flash_verifier_program_for(both), kFlashVerifierProgramSize,
        kFlashVerifierEntryAddress, kFlashVerifierImageDataEnd);
    row("sector hasher", "two 1 MiB copies", sector_hash_program_for(both), kSectorHashProgramSize,
        kSectorHashEntryAddress, kSectorHasherImageDataEnd);
    std::vector<uint32_t> all(kImageBytes / 4096);
    for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
    row("flash copier", "all 256 sectors of 1 MiB", flash_copy_program_for(0x001000, 0x101000, kImageBytes, all),
        kFlashCopyProgramSize, kFlashCopyEntryAddress, kFlashCopierImageDataEnd);
    return 0;
}
