#include "update/fast_update_plan.h"

#include <algorithm>
#include <set>

#include "loader/flash_upload.h"
#include "loader/flash_verify.h"
#include "loader/sector_hash_program.h"

namespace {

constexpr uint32_t kSectorsPerBlock = 16;

// The sectors the module's loader erases for a begin request of `bytes` at
// `offset`: the announced count n (espcomm_flash_begin's adjusted one) plus
// min(n, the sectors up to the end of the 64 KiB block).
uint32_t erasedSectors(uint32_t bytes, uint32_t offset) {
    const LoaderEraseLayout layout = espcomm_erase_layout(bytes, offset);
    const uint32_t head = kSectorsPerBlock - (offset / kFlashSectorSize) % kSectorsPerBlock;
    return layout.adjusted_sector_count + std::min(head, layout.adjusted_sector_count);
}

uint32_t runBytes(uint32_t first, uint32_t count, uint32_t image_size) {
    return std::min(image_size, (first + count) * kFlashSectorSize) - first * kFlashSectorSize;
}

}  // namespace

uint32_t FastUpdatePlan::bytesToSend() const {
    uint32_t total = 0;
    for (const SectorRun& run : writes) total += run.bytes;
    return total;
}

std::vector<Md5Digest> image_sector_digests(std::span<const unsigned char> image) {
    std::vector<Md5Digest> digests;
    for (size_t at = 0; at < image.size(); at += kFlashSectorSize)
        digests.push_back(md5_of(image.data() + at, std::min<size_t>(kFlashSectorSize, image.size() - at)));
    return digests;
}

FastUpdatePlan plan_fast_update(std::span<const Md5Digest> image_sectors, std::span<const Md5Digest> first_copy,
                                std::span<const Md5Digest> second_copy, uint32_t image_size, uint32_t first_offset,
                                uint32_t second_offset, bool loader_erase) {
    const auto sectors = static_cast<uint32_t>(image_sectors.size());
    std::vector<bool> write(sectors, false);
    std::set<uint32_t> copies;
    for (uint32_t i = 0; i < sectors; ++i) {
        write[i] = i >= first_copy.size() || first_copy[i] != image_sectors[i];
        if (i >= second_copy.size() || second_copy[i] != image_sectors[i]) copies.insert(i);
    }

    FastUpdatePlan plan;
    uint32_t i = 0;
    while (i < sectors) {
        if (!write[i]) {
            ++i;
            continue;
        }
        SectorRun run{i, 0, 0};
        while (i < sectors && write[i]) ++i;
        run.count = i - run.first;
        // Grow the run over what its erase would reach, and over the runs
        // that it then touches, until the erase stays inside it.
        while (loader_erase) {
            const uint32_t offset = first_offset + run.first * kFlashSectorSize;
            const uint32_t erased = erasedSectors(runBytes(run.first, run.count, image_size), offset);
            uint32_t end = std::min(sectors, run.first + std::max(run.count, erased));
            while (end < sectors && write[end]) ++end;
            if (end != run.first + run.count) {
                run.count = end - run.first;
                continue;
            }
            // An erase past the image would take the second copy's first
            // sector while the first copy is still unchecked: a failure then
            // leaves no good copy. One sector more in front makes the count
            // even, which the loader erases exactly; a run it then meets
            // becomes part of this one.
            const uint64_t erase_end = uint64_t{offset} + uint64_t{erased} * kFlashSectorSize;
            if (first_offset < second_offset && erase_end > second_offset && run.first > 0) {
                --run.first;
                ++run.count;
                if (!plan.writes.empty() && plan.writes.back().first + plan.writes.back().count == run.first) {
                    run.count += run.first - plan.writes.back().first;
                    run.first = plan.writes.back().first;
                    plan.writes.pop_back();
                }
                continue;
            }
            break;
        }
        i = run.first + run.count;
        run.bytes = runBytes(run.first, run.count, image_size);
        plan.writes.push_back(run);
    }
    plan.copies.assign(copies.begin(), copies.end());
    return plan;
}
