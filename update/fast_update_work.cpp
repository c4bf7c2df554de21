#include "update/fast_update_work.h"

#include <algorithm>
#include <array>

#include "flash_writer_protocol.h"
#include "loader/flash_copy_program.h"
#include "loader/flash_upload.h"
#include "loader/flash_writer_program.h"
#include "loader/sector_hash_program.h"

namespace {

// A request to the loader: END, its 8-byte header, the payload, END; its
// answer: END, 8-byte header, 2 status bytes, END.
constexpr uint64_t kRequestBytes = 1 + 8 + 1 + 1 + 8 + 2 + 1;
constexpr uint64_t kBeginPayload = 16;
constexpr uint64_t kFinishPayload = 4;
// The synchronisation: its 36-byte request and eight answers.
constexpr uint64_t kSyncAnswers = 8;
constexpr uint64_t kSyncPayload = 36;
constexpr uint64_t kModeCommandBytes = 4;  // "WPRG"

uint64_t escaped(std::span<const unsigned char> bytes) {
    return bytes.size() + static_cast<uint64_t>(std::count_if(bytes.begin(), bytes.end(),
                                                              [](unsigned char b) { return b == 0xC0 || b == 0xDB; }));
}

WorkFigures exchange(uint64_t payload) {
    WorkFigures w;
    w.line_bytes = kRequestBytes + payload;
    w.exchanges = 1;
    return w;
}

}  // namespace

WorkFigures loader_restart_work() {
    WorkFigures w;
    w.syncs = 1;
    w.exchanges = kSyncAnswers;
    w.line_bytes = kModeCommandBytes + 2 + 8 + kSyncPayload + kSyncAnswers * (kRequestBytes - 2 - 8);
    w += exchange(kBeginPayload);
    return w;
}

WorkFigures program_load_work(uint64_t bytes) {
    WorkFigures w = exchange(kBeginPayload);
    for (uint64_t done = 0; done < bytes; done += LOADER_BLOCK_SIZE)
        w += exchange(LOADER_BLOCK_HEADER_SIZE + std::min<uint64_t>(LOADER_BLOCK_SIZE, bytes - done));
    w += exchange(8);  // the finish that starts it
    return w;
}

WorkFigures copier_work(uint32_t image_size, size_t copies) {
    WorkFigures w = program_load_work(kFlashCopyProgramSize + 4 * uint64_t{copies});
    w.erases += static_cast<uint32_t>(copies);
    w.copied += uint64_t{copies} * kFlashSectorSize;
    // Both copies hashed whole, the copied sectors read once more.
    w.hashed += 2 * uint64_t{image_size} + uint64_t{copies} * kFlashSectorSize;
    w.line_bytes += kFlashCopyReplySize + 2;
    return w;
}

WorkPlan comparison_work(uint32_t image_size) {
    const std::array<FlashRegion, 2> copies = {FlashRegion{0, image_size}, FlashRegion{0, image_size}};
    const uint32_t reply = sector_hash_reply_size(copies);
    WorkPlan work;
    for (uint32_t done = 0; done < reply; done += kSectorHashReplyPiece) {
        WorkFigures piece;
        piece.line_bytes = std::min(kSectorHashReplyPiece, reply - done);
        work.steps.push_back(piece);
    }
    return work;
}

WorkPlan upload_way_work(std::span<const unsigned char> image, const FastUpdatePlan& plan, uint32_t first_offset) {
    WorkPlan work;
    for (const SectorRun& run : plan.writes) {
        const uint32_t offset = first_offset + run.first * kFlashSectorSize;
        // The loader erases what the begin announces and, inside a 64 KiB
        // block, its head once more.
        const LoaderEraseLayout layout = espcomm_erase_layout(run.bytes, offset);
        const uint32_t head = 16 - (offset / kFlashSectorSize) % 16;
        const uint32_t blocks = (run.bytes + LOADER_BLOCK_SIZE - 1) / LOADER_BLOCK_SIZE;
        for (uint32_t b = 0; b < blocks; ++b) {
            const uint32_t at = run.first * kFlashSectorSize + b * LOADER_BLOCK_SIZE;
            const uint32_t piece = std::min<uint32_t>(LOADER_BLOCK_SIZE, run.bytes - b * LOADER_BLOCK_SIZE);
            // The last block is padded with 0xFF, which goes as it is.
            WorkFigures step = exchange(LOADER_BLOCK_HEADER_SIZE + escaped(image.subspan(at, piece)) +
                                        (LOADER_BLOCK_SIZE - piece));
            if (b == 0) {
                step += exchange(kBeginPayload);
                step.erases += layout.adjusted_sector_count + std::min(head, layout.adjusted_sector_count);
            }
            if (b + 1 == blocks) step += exchange(kFinishPayload);
            work.steps.push_back(step);
        }
    }
    work.tail = copier_work(static_cast<uint32_t>(image.size()), plan.copies.size());
    if (plan.writes.empty()) work.tail += exchange(kBeginPayload);
    return work;
}

uint64_t writer_frame_line_bytes(const CompressedRuns& runs, const WriterFrame& frame) {
    return 2 + WRITER_FRAME_HEADER + WRITER_FRAME_CHECK +
           escaped(std::span(runs.stream).subspan(frame.offset, frame.length)) + WRITER_ANSWER_SIZE + 2;
}

WorkPlan writer_way_work(const CompressedRuns& runs, const FastUpdatePlan& plan, uint32_t image_size) {
    WorkPlan work;
    work.head = exchange(kBeginPayload);  // the flash attached for the writer's erases
    work.head += program_load_work(kFlashWriterProgramSize + 4 * uint64_t{runs.sectors.size()});
    work.head.line_bytes += WRITER_ANSWER_SIZE + 2;  // "ready"
    uint32_t finished = 0;
    const auto sectors = static_cast<uint32_t>(runs.sectors.size());
    for (size_t i = 0; i < runs.frames.size(); ++i) {
        const WriterFrame& frame = runs.frames[i];
        const bool last = i + 1 == runs.frames.size();
        WorkFigures step;
        step.line_bytes = writer_frame_line_bytes(runs, frame);
        // A frame's count is one more than it finishes but for the last
        // (what its answer may wait for): the stream's own sectors count here.
        const uint32_t done = last ? sectors : std::min(sectors, finished + frame.sectors - 1);
        step.erases = done - finished;
        step.unpacked = (last ? runs.total : uint64_t{done} * kFlashSectorSize) - uint64_t{finished} * kFlashSectorSize;
        step.copied = step.unpacked;  // written from the window
        // The next frame's lead goes out while the module works on this one.
        if (!last) step.overlap_bytes = std::min<uint64_t>(WRITER_LEAD, runs.frames[i + 1].length);
        finished = done;
        work.steps.push_back(step);
    }
    work.tail = loader_restart_work();
    work.tail += copier_work(image_size, plan.copies.size());
    return work;
}
