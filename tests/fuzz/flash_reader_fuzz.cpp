// The flash reader's frame handling (module/flash_reader.c, built for the
// host: flash_reader_host.h) on any line of answers from the tool.
//
// Input: two bytes give the region's length (up to 24000 bytes) and one how
// its bytes are made (noise, runs, repeated pieces, or noise with erased
// sectors inside and an erased tail); the rest is read as
// records, each a control byte and what follows it, turned into the line
// as the reader asks for bytes. With the top bit clear the next (c & 0x3F)
// bytes go on the line as they are (broken answers, stray ENDs, noise);
// with it set an answer is made: TAKEN or RESEND (c & 1), naming the newest
// frame sent, the oldest not answered, a given sequence (the next two
// bytes) or the one after the newest ((c >> 1) & 3), its check wrong if
// c & 0x40. Once the records are used up, every frame is answered TAKEN
// until none is left out, and the line ends.
//
// Properties: every frame checks (length, CRC) and carries at most
// READER_FRAME_DATA bytes; a frame sent again is the same bytes; a frame
// goes out for the first time only while fewer than READER_WINDOW frames
// before it are unanswered (by answers that check); and the frames' data in
// sequence begin with the region's used length (to the end of its last
// sector not all 0xFF, nothing but 0xFF after it), and the stream after it,
// when zlib finds its end, unpacks to those bytes.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "flash_reader_host.h"
#include "flash_reader_protocol.h"
#include "fuzz_check.h"

namespace {

uint32_t le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes; i-- > 0;) v = (v << 8) | p[i];
    return v;
}

struct Line {
    const uint8_t* data = nullptr;
    size_t size = 0, at = 0;
    const host_reader_record* record = nullptr;
    uint32_t seen = 0;      // frames of the record looked at
    uint32_t made = 0;      // distinct frames sent (the newest's sequence + 1)
    uint32_t answered = 0;  // frames before it answered by answers that check
    std::map<uint32_t, std::vector<uint8_t>> frames;  // each frame as first sent

    // Takes in the frames sent since last time and checks them.
    void look() {
        for (; seen < record->count && seen < HOST_READER_FRAMES; ++seen) {
            const uint8_t* f = record->frames[seen];
            const uint32_t size = record->sizes[seen];
            FUZZ_CHECK(size >= READER_FRAME_HEADER + READER_FRAME_CHECK && size <= HOST_READER_FRAME_MAX);
            const uint32_t length = le(f + 2, 2);
            FUZZ_CHECK(length <= READER_FRAME_DATA && length == size - READER_FRAME_HEADER - READER_FRAME_CHECK);
            FUZZ_CHECK(crc32(0L, f, size - READER_FRAME_CHECK) == le(f + size - READER_FRAME_CHECK, 4));
            const uint32_t sequence = le(f, 2);
            std::vector<uint8_t> bytes(f, f + size);
            if (sequence == (made & 0xFFFF)) {
                FUZZ_CHECK(made < answered + READER_WINDOW);
                frames[made++] = std::move(bytes);
            } else {
                // Sent again: one of those out, as it was.
                const uint32_t back = (made - sequence) & 0xFFFF;
                FUZZ_CHECK(back >= 1 && back <= made);
                FUZZ_CHECK(frames[made - back] == bytes);
            }
        }
    }

    size_t answer(uint8_t* out, uint32_t sequence, uint8_t status, bool wrong) {
        uint8_t body[READER_ANSWER_SIZE] = {static_cast<uint8_t>(sequence), static_cast<uint8_t>(sequence >> 8), status, 0};
        uLong check = crc32(0L, body, 4);
        if (wrong) check ^= 1;
        for (int i = 0; i < 4; ++i) body[4 + i] = static_cast<uint8_t>(check >> (8 * i));
        size_t n = 0;
        out[n++] = 0xC0;
        for (uint8_t b : body) {
            if (b == 0xC0 || b == 0xDB) {
                out[n++] = 0xDB;
                out[n++] = b == 0xC0 ? 0xDC : 0xDD;
            } else {
                out[n++] = b;
            }
        }
        out[n++] = 0xC0;
        if (!wrong) {
            // What the reader takes it to say of the frames out.
            const uint32_t ahead = (sequence - answered) & 0xFFFF, out_now = made - answered;
            if (ahead < out_now) answered += status == READER_TAKEN ? ahead + 1 : ahead;
        }
        return n;
    }

    size_t next(uint8_t* out, size_t room) {
        look();
        if (at >= size) {
            // The records used up: every frame answered, then the line ends.
            return answered < made ? answer(out, (made - 1) & 0xFFFF, READER_TAKEN, false) : 0;
        }
        const uint8_t c = data[at++];
        if ((c & 0x80) == 0) {
            const size_t n = std::min<size_t>({static_cast<size_t>(c & 0x3F), size - at, room});
            std::copy_n(data + at, n, out);
            at += n;
            if (n > 0) return n;
            out[0] = 0xC0;
            return 1;
        }
        uint32_t sequence = 0;
        switch ((c >> 1) & 3) {
        case 0: sequence = made - 1; break;
        case 1: sequence = answered; break;
        case 2:
            if (size - at >= 2) sequence = data[at] | data[at + 1] << 8;
            at += std::min<size_t>(2, size - at);
            break;
        case 3: sequence = made; break;
        }
        return answer(out, sequence & 0xFFFF, (c & 1) ? READER_RESEND : READER_TAKEN, (c & 0x40) != 0);
    }
};

size_t lineBytes(void* context, uint8_t* bytes, size_t room) { return static_cast<Line*>(context)->next(bytes, room); }

std::vector<uint8_t> regionOf(uint32_t length, uint8_t kind) {
    std::vector<uint8_t> region(length);
    uint32_t x = 0x9E3779B9u ^ kind;
    for (uint32_t i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        switch (kind % 4) {
        case 0: region[i] = static_cast<uint8_t>(x); break;
        case 1: region[i] = static_cast<uint8_t>((i / 300) * 7); break;
        case 2: region[i] = static_cast<uint8_t>(((i >> 5) & 15) * 11 + (i & 31)); break;
        default: region[i] = (i / READER_SECTOR) % 3 == 1 || i >= length / 2 ? 0xFF : static_cast<uint8_t>(x); break;
        }
    }
    return region;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint32_t length = (data[0] | data[1] << 8) % 24001u;
    const std::vector<uint8_t> region = regionOf(length, data[2]);
    static auto record = std::make_unique<host_reader_record>();
    Line line;
    line.data = data + 3;
    line.size = size - 3;
    line.record = record.get();
    host_reader_run(region.data(), length, lineBytes, &line, record.get());
    line.look();

    // The data so far, in sequence: the used length, then the stream.
    std::vector<uint8_t> stream;
    for (const auto& [sequence, frame] : line.frames)
        stream.insert(stream.end(), frame.begin() + READER_FRAME_HEADER, frame.end() - READER_FRAME_CHECK);
    if (stream.size() < READER_USED_SIZE) {
        FUZZ_CHECK(line.made == 0);  // the first frame carries the length whole
        return 0;
    }
    // The region's bytes up to the end of its last sector that is not erased.
    const uint32_t used = le(stream.data(), READER_USED_SIZE);
    FUZZ_CHECK(used <= length && (used % READER_SECTOR == 0 || used == length));
    FUZZ_CHECK(std::all_of(region.begin() + used, region.end(), [](uint8_t b) { return b == 0xFF; }));
    FUZZ_CHECK(used == 0 || !std::all_of(region.begin() + (used - 1) / READER_SECTOR * READER_SECTOR,
                                          region.begin() + used, [](uint8_t b) { return b == 0xFF; }));
    stream.erase(stream.begin(), stream.begin() + READER_USED_SIZE);
    std::vector<uint8_t> unpacked(length + 1);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) std::abort();
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = unpacked.data();
    z.avail_out = static_cast<uInt>(unpacked.size());
    const int result = inflate(&z, Z_FINISH);
    unpacked.resize(z.total_out);
    inflateEnd(&z);
    if (result == Z_STREAM_END) {
        FUZZ_CHECK(z.avail_in == 0);
        FUZZ_CHECK(std::equal(unpacked.begin(), unpacked.end(), region.begin(), region.begin() + used) &&
                   unpacked.size() == used);
    }
    // Every frame answered: the whole stream was sent.
    if (line.answered == line.made && line.made > 0 && record->count < HOST_READER_FRAMES) FUZZ_CHECK(result == Z_STREAM_END);
    return 0;
}
