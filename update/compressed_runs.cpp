#include "update/compressed_runs.h"

#include <zlib.h>

#include <algorithm>

#include "flash_writer_protocol.h"
#include "update/image_difference.h"
#include "loader/flash_upload.h"
#include "loader/flash_writer_program.h"
#include "loader/sector_hash_program.h"

namespace {

// What the estimates take for the module's sector erase: the usual time for
// flash chips of its class.
constexpr uint64_t kEraseMs = 40;
// A request and its answer around a block or piece: header, answer, ENDs.
constexpr uint64_t kRequestBytes = 8 + LOADER_BLOCK_HEADER_SIZE + 2 + 12;
// The restart into the loader after the writer: "WPRG", the boot noise and
// a synchronisation, and the flash begin that attaches the flash again.
constexpr uint64_t kRestartBytes = 600;

uint64_t escaped(std::span<const unsigned char> bytes) {
    return bytes.size() + static_cast<uint64_t>(std::count_if(bytes.begin(), bytes.end(),
                                                              [](unsigned char b) { return b == 0xC0 || b == 0xDB; }));
}

// Bytes the line carries in the time of `sectors` erases, at 10 bits a byte.
uint64_t eraseBytes(uint64_t sectors, int baudrate) { return sectors * kEraseMs * static_cast<uint64_t>(baudrate) / 10000; }

// What one frame may unpack to, about: a stream that packs very well (an
// erased stretch) would otherwise have the module unpack and erase for
// seconds before it answers, with the line idle.
constexpr uint32_t kFrameUnpacked = 8 * kFlashSectorSize;

// The frames, and how many sectors each finishes: the stream unpacked here
// piece by piece as the module will, each frame cut where it has unpacked
// kFrameUnpacked bytes. zlib may take a few bytes more of a frame than it
// needed for that, so the module may finish a sector more than counted.
std::vector<WriterFrame> cutFrames(std::span<const unsigned char> stream, uint32_t total) {
    std::vector<WriterFrame> frames;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return frames;
    std::vector<unsigned char> out(kFrameUnpacked);
    uint32_t done_sectors = 0;
    for (size_t at = 0; at < stream.size();) {
        const auto offered = static_cast<uint32_t>(std::min<size_t>(WRITER_FRAME_DATA, stream.size() - at));
        z.next_in = const_cast<unsigned char*>(stream.data() + at);
        z.avail_in = offered;
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int result = inflate(&z, Z_NO_FLUSH);
        // A stream zlib cannot unpack is cut as it comes; the module will refuse it.
        const bool unpacking = result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR;
        const uint32_t taken = unpacking && z.avail_in < offered ? offered - z.avail_in : offered;
        const auto unpacked = static_cast<uint32_t>(z.total_out);
        const uint32_t sectors = unpacked >= total ? sectors_of(total) : unpacked / kFlashSectorSize;
        const bool last = at + taken == stream.size();
        frames.push_back({static_cast<uint32_t>(at), taken, sectors - done_sectors + (last ? 0 : 1)});
        done_sectors = sectors;
        at += taken;
    }
    inflateEnd(&z);
    return frames;
}

// Best compression, raw deflate (no zlib header), the full 32 KiB window
// the module keeps; empty when zlib fails.
std::vector<unsigned char> deflated(std::span<const unsigned char> data) {
    z_stream z{};
    std::vector<unsigned char> stream;
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return stream;
    stream.resize(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<unsigned char*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = stream.data();
    z.avail_out = static_cast<uInt>(stream.size());
    const int result = deflate(&z, Z_FINISH);
    stream.resize(result == Z_STREAM_END ? z.total_out : 0);
    deflateEnd(&z);
    return stream;
}

}  // namespace

CompressedRuns compress_runs(std::span<const unsigned char> image, const FastUpdatePlan& plan, uint32_t first_offset) {
    CompressedRuns runs;
    std::vector<unsigned char> data;
    for (const SectorRun& run : plan.writes) {
        const auto from = image.begin() + run.first * kFlashSectorSize;
        data.insert(data.end(), from, from + run.bytes);
        for (uint32_t s = 0; s < run.count; ++s) runs.sectors.push_back(first_offset + (run.first + s) * kFlashSectorSize);
    }
    runs.total = static_cast<uint32_t>(data.size());
    runs.stream = deflated(data);
    runs.frames = cutFrames(runs.stream, runs.total);
    return runs;
}

CompressedRuns compress_difference(std::span<const unsigned char> image, std::span<const unsigned char> base,
                                   uint32_t first_offset) {
    CompressedRuns runs;
    for (uint32_t s = 0; s < sectors_of(static_cast<uint32_t>(image.size())); ++s)
        runs.sectors.push_back(first_offset + s * kFlashSectorSize);
    runs.total = static_cast<uint32_t>(image.size());
    const std::vector<unsigned char> difference = make_difference(base, image);
    runs.stream = deflated(difference);
    // Cut by the difference's bytes: a frame rebuilds no more image bytes
    // than it unpacks to, so none rebuilds much more than 32 KiB either.
    runs.frames = cutFrames(runs.stream, static_cast<uint32_t>(difference.size()));
    return runs;
}

uint64_t line_cost_upload(std::span<const unsigned char> image, const FastUpdatePlan& plan, uint32_t first_offset,
                          int baudrate) {
    uint64_t cost = 0;
    for (const SectorRun& run : plan.writes) {
        const uint64_t blocks = (run.bytes + LOADER_BLOCK_SIZE - 1) / LOADER_BLOCK_SIZE;
        cost += escaped(image.subspan(run.first * kFlashSectorSize, run.bytes)) + blocks * kRequestBytes;
        cost += 2 * kRequestBytes;  // begin and finish
        const uint32_t offset = first_offset + run.first * kFlashSectorSize;
        const LoaderEraseLayout layout = espcomm_erase_layout(run.bytes, offset);
        const uint32_t head = 16 - (offset / kFlashSectorSize) % 16;
        cost += eraseBytes(layout.adjusted_sector_count + std::min(head, layout.adjusted_sector_count), baudrate);
    }
    return cost;
}

uint64_t line_cost_writer(const CompressedRuns& runs, int baudrate) {
    const uint64_t program = static_cast<uint64_t>(kFlashWriterProgramSize) + 4 * runs.sectors.size();
    const uint64_t pieces = (program + LOADER_BLOCK_SIZE - 1) / LOADER_BLOCK_SIZE;
    const uint64_t frame_overhead = 2 + WRITER_FRAME_HEADER + WRITER_FRAME_CHECK;
    uint64_t cost = program + (pieces + 2) * kRequestBytes + kRestartBytes + escaped(runs.stream) +
                    runs.frames.size() * frame_overhead;
    // The erases behind a frame go on while the next frame's lead is on the
    // line; what lasts longer keeps the line waiting.
    for (const WriterFrame& frame : runs.frames) {
        const uint64_t erase = eraseBytes(frame.sectors, baudrate);
        cost += erase > WRITER_LEAD ? erase - WRITER_LEAD : 0;
    }
    return cost;
}
