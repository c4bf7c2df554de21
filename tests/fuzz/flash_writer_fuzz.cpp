// The flash writer's frame handling (module/flash_writer.c, built for the
// host: flash_writer_host.h) on any line from the tool.
//
// Input: one byte picks how many sectors are listed (1 to 16) and one how
// far the stream reaches into the last; the rest is read as records, each a
// control byte and what follows it. With the top bit clear the next (c & 0x7F)
// bytes go on the line as they are (broken frames, stray ENDs, noise); with
// it set a frame is made of the next bytes (two for its length, then its
// data): its sequence the next expected, the last one again, one ahead or
// given (c & 3), its CRC right unless c & 0x40, escaped and closed with ENDs.
//
// Properties: the writer answers in 8-byte answers, the first "ready", each
// with a status it has; it erases only the listed sectors, in their order,
// and writes whole words into the sector it erased last; and once it says
// DONE, the listed sectors hold exactly what zlib unpacks from the frames it
// took, erased beyond the stream's end.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "flash_writer_host.h"
#include "flash_writer_protocol.h"
#include "fuzz_check.h"

namespace {

void putEscaped(std::vector<uint8_t>& line, uint8_t byte) {
    if (byte == 0xC0) {
        line.push_back(0xDB);
        line.push_back(0xDC);
    } else if (byte == 0xDB) {
        line.push_back(0xDB);
        line.push_back(0xDD);
    } else {
        line.push_back(byte);
    }
}

std::vector<uint8_t> lineOf(const uint8_t* data, size_t size) {
    std::vector<uint8_t> line;
    uint32_t expected = 0;
    for (size_t at = 0; at < size;) {
        const uint8_t control = data[at++];
        if ((control & 0x80) == 0) {
            const size_t n = std::min<size_t>(control & 0x7F, size - at);
            line.insert(line.end(), data + at, data + at + n);
            at += n;
            continue;
        }
        uint32_t length = 0, sequence = expected;
        if (size - at >= 2) length = (data[at] | data[at + 1] << 8) % (WRITER_FRAME_DATA + 1);
        at += std::min<size_t>(2, size - at);
        switch (control & 3) {
        case 0: ++expected; break;
        case 1: sequence = (expected - 1) & 0xFFFF; break;
        case 2: sequence = expected + 1; break;
        case 3:
            if (size - at >= 2) sequence = data[at] | data[at + 1] << 8;
            at += std::min<size_t>(2, size - at);
            break;
        }
        length = static_cast<uint32_t>(std::min<size_t>(length, size - at));
        std::vector<uint8_t> body = {static_cast<uint8_t>(sequence), static_cast<uint8_t>(sequence >> 8),
                                     static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
        body.insert(body.end(), data + at, data + at + length);
        at += length;
        uLong check = crc32(0L, body.data(), static_cast<uInt>(body.size()));
        if (control & 0x40) check ^= 1;
        for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(check >> (8 * i)));
        line.push_back(0xC0);
        for (uint8_t byte : body) putEscaped(line, byte);
        line.push_back(0xC0);
    }
    return line;
}

uint32_t le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes; i-- > 0;) v = (v << 8) | p[i];
    return v;
}

// zlib's unpacking of the stream, when it reaches the stream's end.
bool zlibUnpacks(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) std::abort();
    out.resize(HOST_WRITER_SECTORS * 4096u + 1);
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return result == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t sectors = 1 + data[0] % HOST_WRITER_SECTORS;
    const uint32_t total = (sectors - 1) * 4096u + 1 + (data[1] * 16u) % 4096u;
    const std::vector<uint8_t> line = lineOf(data + 2, size - 2);
    static auto record = std::make_unique<host_writer_record>();
    static const uint8_t nothing = 0;  // an empty line has no data pointer
    host_writer_run(sectors, total, line.empty() ? &nothing : line.data(), line.size(), record.get());
    const host_writer_record& r = *record;

    FUZZ_CHECK(!r.answer_size_wrong);
    FUZZ_CHECK(r.answer_count >= 1);
    FUZZ_CHECK(r.answers[0][2] == WRITER_READY && le(r.answers[0], 2) == 0);
    bool done = false;
    for (uint32_t i = 1; i < std::min(r.answer_count, HOST_WRITER_ANSWERS); ++i) {
        const uint8_t status = r.answers[i][2];
        FUZZ_CHECK(status <= WRITER_FLASH_FAILED && r.answers[i][3] == 0);
        done = done || status == WRITER_DONE;
    }
    FUZZ_CHECK(r.erase_count <= sectors);
    for (uint32_t i = 0; i < r.erase_count; ++i) FUZZ_CHECK(r.erased[i] == HOST_WRITER_FIRST + i * 4096u);
    FUZZ_CHECK(!r.write_outside);
    if (done && r.fed_count < HOST_WRITER_FED) {
        std::vector<uint8_t> unpacked;
        FUZZ_CHECK(zlibUnpacks(r.fed, r.fed_count, unpacked));
        FUZZ_CHECK(unpacked.size() == total && r.erase_count == sectors);
        FUZZ_CHECK(std::equal(unpacked.begin(), unpacked.end(), r.flash + HOST_WRITER_FIRST));
        FUZZ_CHECK(std::all_of(r.flash + HOST_WRITER_FIRST + total, r.flash + HOST_WRITER_FIRST + sectors * 4096u,
                               [](uint8_t b) { return b == 0xFF; }));
    }
    return 0;
}
