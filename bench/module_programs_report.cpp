// The module's programs at their largest job, run by the simulator: the
// image's size, what they use of instruction and data RAM, how many steps
// (instructions, and the ROM routines' work) and how deep a stack they
// take. Prints the developer's guide's table (docs/developers-guide.md).
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <vector>

#include "update/compressed_runs.h"
#include "loader/flash_writer_program.h"
#include "loader/flash_copy_program.h"
#include "loader/flash_verifier_program.h"
#include "loader/flash_verify.h"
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

// The flash writer takes a stream from the line: 1 MiB that looks like
// firmware, compressed, fed frame by frame as the tool sends it. Its steps
// are those of all frames; the step limit counts from each wait for the line.
void writerRow() {
    std::vector<unsigned char> image(kImageBytes);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 37 + (i >> 7) + (i >> 13) * (i >> 11));
    FastUpdatePlan plan;
    plan.writes.push_back({0, kImageBytes / 4096, kImageBytes});
    const CompressedRuns runs = compress_runs(image, plan, 0x001000);
    const std::vector<unsigned char> upload = flash_writer_program_for(runs.sectors, runs.total);
    sim::NorFlash flash(sim::kFlashSize);
    sim::Ram ram;
    std::deque<uint8_t> line;
    sim::RomServices rom{flash, ram, [](std::span<const uint8_t>, std::chrono::milliseconds) {}, 0, -1, &line,
                         [&line] {
                             const uint8_t byte = line.front();
                             line.pop_front();
                             return byte;
                         }};
    ram.write(sim::kIramBase, upload);
    const std::unique_ptr<sim::ProgramRun> program = sim::startProgram(kFlashWriterEntryAddress, rom, 100'000'000);
    sim::RunResult result = program->resume();
    uint64_t largest = result.steps;
    for (size_t i = 0; i < runs.frames.size() && result.outcome == sim::RunResult::Waiting; ++i) {
        const WriterFrame& frame = runs.frames[i];
        std::vector<uint8_t> body(4 + frame.length);
        body[0] = static_cast<uint8_t>(i);
        body[1] = static_cast<uint8_t>(i >> 8);
        body[2] = static_cast<uint8_t>(frame.length);
        body[3] = static_cast<uint8_t>(frame.length >> 8);
        std::copy_n(runs.stream.begin() + frame.offset, frame.length, body.begin() + 4);
        const uLong check = crc32(0L, body.data(), static_cast<uInt>(body.size()));
        for (int k = 0; k < 4; ++k) body.push_back(static_cast<uint8_t>(check >> (8 * k)));
        line.push_back(0xC0);
        for (uint8_t b : body) {
            if (b == 0xC0 || b == 0xDB) line.push_back(0xDB);
            line.push_back(b == 0xC0 ? 0xDC : b == 0xDB ? 0xDD : b);
        }
        line.push_back(0xC0);
        const uint64_t before = result.steps;
        result = program->resume();
        largest = std::max(largest, result.steps - before);
    }
    const bool written = std::equal(image.begin(), image.end(), flash.bytes().begin() + 0x001000);
    std::printf("| flash writer | 1 MiB in %zu frames (%zu bytes packed) | %d | %zu of 32768 | %u of 81920 | %llu "
                "(%llu at most a frame) | %u of %u |%s\n",
                runs.frames.size(), runs.stream.size(), kFlashWriterProgramSize, upload.size(),
                kFlashWriterImageDataEnd - sim::kDramBase, static_cast<unsigned long long>(result.steps),
                static_cast<unsigned long long>(largest), result.stack_bytes, sim::kStackAtEntry - sim::kRomStackLimit,
                written && result.outcome == sim::RunResult::Waiting ? "" : (" " + result.text).c_str());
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
    // Erased flash: the source holds 1 MiB of 0xFF, which the copier checks before copying.
    const std::vector<unsigned char> erased(kImageBytes, 0xFF);
    row("flash copier", "all 256 sectors of 1 MiB",
        flash_copy_program_for(0x001000, 0x101000, kImageBytes, all, md5_of(erased.data(), erased.size())),
        kFlashCopyProgramSize, kFlashCopyEntryAddress, kFlashCopierImageDataEnd);
    writerRow();
    return 0;
}
