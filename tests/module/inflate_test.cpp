// The module's inflater run on the host against zlib's raw deflate: what
// zlib packs comes back byte for byte however the input is cut, and streams
// that zlib refuses as corrupt are refused here too, each with its reason.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "inflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packs in one call to a raw stream with a 32 KiB window. The zlib calls are checked with EXPECT,
// since ASSERT cannot be used in a function that returns a value.
Bytes Deflate(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy), Z_OK);
    // The bound depends on the level and strategy, so it is asked for after deflateInit2. A buffer
    // that was too small would keep the single Z_FINISH call from ending.
    Bytes out(deflateBound(&z, data.size()) + 16);
    // zlib's input pointer is not const by default, though zlib does not write through it.
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's own verdict on a raw stream: its output, or nothing when it does
// not reach the stream's end.
struct ZlibResult {
    bool ended = false;
    Bytes output;
};

// Runs until zlib reports the end or anything but Z_OK. Corrupt input stops with a data error and
// truncated input with no further progress; both leave `ended` false and keep the output produced
// so far.
ZlibResult ZlibInflate(const Bytes& stream) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    ZlibResult result;
    Bytes buffer(65536);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    for (;;) {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        const int status = inflate(&z, Z_NO_FLUSH);
        // Only the used part of the buffer is appended, and before the status is examined, because
        // the call that ends the stream can also deliver bytes.
        result.output.insert(result.output.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        if (status == Z_STREAM_END) {
            result.ended = true;
            break;
        }
        if (status != Z_OK) break;
    }
    inflateEnd(&z);
    return result;
}

// Serves both as the result of Inflate and as the sink's context while it runs.
struct Unpacked {
    int32_t status = INFLATE_MORE;
    Bytes output;
    std::vector<uint32_t> pieces;  // the length of each call to the sink
    int refuse_after = -1;         // the sink refuses its call with this index
};

int Collect(void* context, const uint8_t* bytes, uint32_t length) {
    auto* unpacked = static_cast<Unpacked*>(context);
    // The number of calls accepted so far is the index of this one: with refuse_after 2, calls 0
    // and 1 are stored and the third is refused without being recorded. The default of -1 matches
    // no index.
    if (static_cast<int>(unpacked->pieces.size()) == unpacked->refuse_after) return 1;
    unpacked->pieces.push_back(length);
    unpacked->output.insert(unpacked->output.end(), bytes, bytes + length);
    return 0;
}

// Feeds `stream` in pieces of `piece` bytes (0: whole), as frames arrive.
Unpacked Inflate(const Bytes& stream, size_t piece = 0, int refuse_after = -1) {
    auto state = std::make_unique<inflate_state>();
    Unpacked unpacked;
    unpacked.refuse_after = refuse_after;
    inflate_init(state.get(), Collect, &unpacked);
    // A step larger than the stream makes the loop run once with everything. An empty stream is
    // never fed at all, and inflate_finish alone decides.
    if (piece == 0) piece = stream.size() + 1;
    for (size_t at = 0; at < stream.size(); at += piece) {
        // The last piece may be shorter: 10 bytes in steps of 7 go in as 7 and 3.
        const auto length = static_cast<uint32_t>(std::min(piece, stream.size() - at));
        const int32_t status = inflate_feed(state.get(), stream.data() + at, length);
        // Anything but INFLATE_MORE is final, whether the end or an error, so the remaining input
        // is not offered.
        if (status != INFLATE_MORE) break;
    }
    // Turns a stream that still waits for input into INFLATE_ERROR_TRUNCATED; otherwise it gives
    // the end or the error already met.
    unpacked.status = inflate_finish(state.get());
    // Once ended or refused, the state keeps saying so.
    const uint8_t more = 0;
    // Truncation is a verdict of inflate_finish, not of the feed, so a further byte is not
    // required to repeat it.
    if (unpacked.status != INFLATE_ERROR_TRUNCATED) {
        EXPECT_EQ(inflate_feed(state.get(), &more, 1), unpacked.status);
    }
    return unpacked;
}

// Data shaped like a firmware image: code-like bytes (a few opcodes with
// varying operands), text tables, and runs of 0x00 and 0xFF.
Bytes FirmwareLike(size_t size, uint32_t seed) {
    // The generator's sequence is fixed by the C++ standard and its raw values are used without a
    // distribution, so a seed gives the same data with every standard library.
    std::mt19937 random(seed);
    Bytes data;
    const std::string text = "wifi_station_connect\0AT+CWMODE=%d\r\n\0ERROR\r\n\0busy p...\0OK\r\n\0";
    // Each round appends one randomly chosen kind of block until there is enough; a run of length
    // zero just leads to another round.
    while (data.size() < size) {
        switch (random() % 4) {
        case 0:
            // 200 groups of three bytes: one of eight opcodes, a value below 16 and a full random
            // byte.
            for (int i = 0; i < 200; ++i) {
                static const uint8_t opcodes[] = {0x12, 0xC1, 0x01, 0x0D, 0xF0, 0x22, 0xA0, 0x85};
                data.push_back(opcodes[random() % 8]);
                data.push_back(static_cast<uint8_t>(random() % 16));
                data.push_back(static_cast<uint8_t>(random()));
            }
            break;
        case 1:
            for (int i = 0; i < 8; ++i) data.insert(data.end(), text.begin(), text.end());
            break;
        case 2:
            data.insert(data.end(), random() % 3000, 0x00);
            break;
        default:
            data.insert(data.end(), random() % 3000, 0xFF);
            break;
        }
    }
    // The last block usually goes past the requested size and is cut here.
    data.resize(size);
    return data;
}

// Noise that hardly compresses, repeatable through its seed.
Bytes Random(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes data(size);
    for (auto& byte : data) byte = static_cast<uint8_t>(random());
    return data;
}

// The sink must get whole sectors except for the last piece, which holds from one byte up to a
// sector. No output means no calls, which is accepted too. Writing the bound as i + 1 keeps an
// empty list from wrapping below zero.
void ExpectWholeSectors(const Unpacked& unpacked) {
    for (size_t i = 0; i + 1 < unpacked.pieces.size(); ++i) ASSERT_EQ(unpacked.pieces[i], INFLATE_SECTOR) << i;
    if (!unpacked.pieces.empty()) {
        EXPECT_GT(unpacked.pieces.back(), 0u);
        EXPECT_LE(unpacked.pieces.back(), INFLATE_SECTOR);
    }
}

// Four inputs, ten levels and three ways of cutting make 120 runs. Level 0 only stores, and the
// 150000-byte input is several times the 32 KiB window, so the window must wrap correctly. Single
// bytes and pieces of 7 split symbols and headers across feeds.
TEST(Inflate, UnpacksWhatZlibPacksAtEveryLevelInAnyPieces) {
    const struct {
        const char* name;
        Bytes data;
    } inputs[] = {
        {"firmware-like", FirmwareLike(150000, 1)},
        {"random", Random(70000, 2)},
        {"one byte", Bytes{0x5A}},
        {"empty", Bytes{}},
    };
    for (const auto& input : inputs) {
        for (int level = 0; level <= 9; ++level) {
            const Bytes stream = Deflate(input.data, level);
            for (size_t piece : {size_t{1}, size_t{7}, size_t{0}}) {
                SCOPED_TRACE(std::string(input.name) + " level " + std::to_string(level) + " piece " +
                             std::to_string(piece));
                const Unpacked unpacked = Inflate(stream, piece);
                ASSERT_EQ(unpacked.status, INFLATE_DONE);
                ASSERT_TRUE(unpacked.output == input.data);
                ExpectWholeSectors(unpacked);
            }
        }
    }
}

TEST(Inflate, UnpacksFixedOnlyRunLengthAndHuffmanOnlyBlocks) {
    const Bytes data = FirmwareLike(60000, 3);
    // Z_FIXED allows no dynamic tables, Z_RLE looks only one byte back, and Z_HUFFMAN_ONLY makes
    // no matches, so these streams reach decoder paths that the default strategy may not.
    for (int strategy : {Z_FIXED, Z_RLE, Z_HUFFMAN_ONLY, Z_FILTERED}) {
        SCOPED_TRACE(strategy);
        const Unpacked unpacked = Inflate(Deflate(data, 6, strategy), 7);
        ASSERT_EQ(unpacked.status, INFLATE_DONE);
        ASSERT_TRUE(unpacked.output == data);
    }
}

// Writes deflate's bit order: fields lowest bit first, Huffman codes highest
// bit first.
class BitWriter {
public:
    // Field(6, 3) writes 0, 1, 1. Used for header fields and extra bits.
    void Field(uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) Bit((value >> i) & 1);
    }
    // Code(6, 3) writes 1, 1, 0, the reverse of Field, because a decoder must see a Huffman code
    // from its first bit on.
    void Code(uint32_t code, int bits) {
        for (int i = bits - 1; i >= 0; --i) Bit((code >> i) & 1);
    }
    // Aligns first because a stored block's lengths and data begin on a byte boundary.
    void Bytes_(const Bytes& bytes) {
        Align();
        stream_.insert(stream_.end(), bytes.begin(), bytes.end());
    }
    // The next bit then starts a new byte; the unused bits of the last one stay zero.
    void Align() { used_ = 0; }
    // Fixed code symbols.
    void Literal(uint8_t byte) { byte < 144 ? Code(0x30 + byte, 8) : Code(0x190 + byte - 144, 9); }
    // Symbols 256 to 279 have seven-bit codes from 0 and those from 280 on eight-bit codes from
    // 0xC0, so 257 is code 1 and 285 is 0xC5.
    void LengthSymbol(uint32_t symbol) {
        symbol < 280 ? Code(symbol - 256, 7) : Code(0xC0 + symbol - 280, 8);
    }
    void EndOfBlock() { Code(0, 7); }
    Bytes Take() const { return stream_; }

private:
    // Fills each byte from its lowest bit up and appends a new one when none is partly filled. The
    // argument must be 0 or 1, or it would spill into neighbouring bits.
    void Bit(uint32_t bit) {
        if (used_ == 0) stream_.push_back(0);
        stream_.back() |= static_cast<uint8_t>(bit << used_);
        used_ = (used_ + 1) & 7;
    }
    Bytes stream_;
    // Bits used in the last byte. Zero means that the next bit needs a new byte, both at the start
    // and after a full one.
    int used_ = 0;
};

TEST(Inflate, ReachesTheWholeWindowBack) {
    // 32 KiB of noise in a stored block, then a fixed block copying 258 bytes
    // from exactly 32768 back (zlib's own compressor never goes that far).
    const Bytes noise = Random(INFLATE_WINDOW, 4);
    BitWriter writer;
    // Not the last block, then type 0, stored.
    writer.Field(0, 1);
    writer.Field(0, 2);
    writer.Align();
    // The length 0x8000 = 32768, low byte first, then its complement 0x7FFF.
    writer.Bytes_(Bytes{0x00, 0x80, 0xFF, 0x7F});
    writer.Bytes_(noise);
    // The last block, then type 1, fixed codes.
    writer.Field(1, 1);
    writer.Field(1, 2);
    // Symbol 285 has no extra bits, so the distance code follows at once.
    writer.LengthSymbol(285);  // 258
    writer.Code(29, 5);        // 24577 + 8191
    writer.Field(8191, 13);
    writer.EndOfBlock();
    const Bytes stream = writer.Take();

    Bytes expected = noise;
    // 32768 back from the end of the noise is its first byte, so its first 258 bytes are repeated.
    expected.insert(expected.end(), noise.begin(), noise.begin() + 258);
    // zlib has to agree with the hand-made stream before it is used to judge the inflater.
    ASSERT_TRUE(ZlibInflate(stream).output == expected);
    for (size_t piece : {size_t{1}, size_t{0}}) {
        const Unpacked unpacked = Inflate(stream, piece);
        ASSERT_EQ(unpacked.status, INFLATE_DONE);
        EXPECT_TRUE(unpacked.output == expected);
        ExpectWholeSectors(unpacked);
    }
}

// A dynamic block's header with the code-length code given as lengths for
// the symbols in the order the format lists them.
void DynamicHeader(BitWriter& writer, uint32_t literal_codes, uint32_t distance_codes,
                   const std::vector<uint32_t>& code_length_lengths) {
    // A last block of type 2, dynamic codes.
    writer.Field(1, 1);
    writer.Field(2, 2);
    // The counts are stored less their minimum: 257 literal codes and 1 distance code are both
    // written as 0. Five bits still hold the 287 and 31 used by the tests for too many codes, as
    // 30 each.
    writer.Field(literal_codes - 257, 5);
    writer.Field(distance_codes - 1, 5);
    // At least four lengths must be given, or the subtraction would wrap. Symbols beyond the list
    // count as unused.
    writer.Field(static_cast<uint32_t>(code_length_lengths.size()) - 4, 4);
    for (uint32_t length : code_length_lengths) writer.Field(length, 3);
}

// 257 literal/length lengths and one distance length written with the
// code-length code {18: "0", 0: "10", 8: "11"}: `eights` symbols of length
// 8 from 0, zeros up to 256, then 256 of length 8 unless `end_code` is off.
Bytes LiteralLengths(uint32_t eights, bool end_code) {
    BitWriter writer;
    // Order 16 17 18 0 8: lengths 0 0 1 2 2.
    DynamicHeader(writer, 257, 1, {0, 0, 1, 2, 2});
    // Code 3 in two bits is "11", a length of 8; code 2 is "10", a length of 0.
    for (uint32_t i = 0; i < eights; ++i) writer.Code(3, 2);
    for (uint32_t i = eights; i < 256; ++i) writer.Code(2, 2);
    // A code of eight-bit symbols is complete with exactly 256 of them. 256 and the end code make
    // 257, too many; 254 and the end code make 255, too few; 256 without the end code is complete
    // but cannot end the block.
    end_code ? writer.Code(3, 2) : writer.Code(2, 2);
    writer.Code(2, 2);  // no distance codes
    writer.EndOfBlock();
    return writer.Take();
}

TEST(Inflate, RefusesCorruptStreams) {
    BitWriter too_far;
    too_far.Field(1, 1);
    too_far.Field(1, 2);
    too_far.Literal('a');
    too_far.LengthSymbol(257);  // 3
    too_far.Code(1, 5);         // 2 back, 1 written
    too_far.EndOfBlock();

    BitWriter bad_length_symbol;
    bad_length_symbol.Field(1, 1);
    bad_length_symbol.Field(1, 2);
    // The fixed code has a bit pattern for 286, but the format gives it no length.
    bad_length_symbol.LengthSymbol(286);

    BitWriter bad_distance_symbol;
    bad_distance_symbol.Field(1, 1);
    bad_distance_symbol.Field(1, 2);
    bad_distance_symbol.Literal('a');
    bad_distance_symbol.LengthSymbol(257);
    // The five-bit distance codes 30 and 31 likewise exist without a meaning.
    bad_distance_symbol.Code(30, 5);

    BitWriter over_subscribed_code_lengths;  // four one-bit codes
    // Two one-bit codes already use up the whole code space; four would need twice as much.
    DynamicHeader(over_subscribed_code_lengths, 257, 1, {1, 1, 1, 1});

    BitWriter incomplete_code_lengths;  // a single two-bit code
    // One two-bit code covers a quarter of the code space and leaves the rest undefined.
    DynamicHeader(incomplete_code_lengths, 257, 1, {2, 0, 0, 0});

    BitWriter repeat_first;  // {0: "0", 16: "1"}: repeating before any length
    DynamicHeader(repeat_first, 257, 1, {1, 0, 0, 1});
    // Selects symbol 16, which copies the previous length, as the very first symbol.
    repeat_first.Code(1, 1);
    repeat_first.Field(0, 2);

    BitWriter repeat_past_end;  // {0: "0", 18: "1"}: 2 × 138 zeros for 258 lengths
    DynamicHeader(repeat_past_end, 257, 1, {0, 0, 1, 1});
    for (int i = 0; i < 2; ++i) {
        repeat_past_end.Code(1, 1);
        // 11 + 127 = 138 zeros each time: the first run fits in the 258 lengths, the second would
        // reach 276.
        repeat_past_end.Field(127, 7);
    }

    BitWriter too_many_literals, too_many_distances;
    // The format allows up to 286 literal/length codes and 30 distance codes. Each header exceeds
    // one limit by one and is otherwise well formed, so the count must be the reason given.
    DynamicHeader(too_many_literals, 287, 1, {1, 0, 0, 1});
    DynamicHeader(too_many_distances, 257, 31, {1, 0, 0, 1});

    // The stream is valid and merely shortened, so the expected answer is truncation, not
    // corruption.
    const Bytes valid = Deflate(FirmwareLike(3000, 5), 9);
    const Bytes cut_in_table(valid.begin(), valid.begin() + 10);

    // Short streams are given as bytes. 0x07 has its three lowest bits set: last block, type 3. In
    // the stored case 0x01 is a last stored block of length 5, whose complement would have to be
    // 0xFFFA but is 0.
    const struct {
        const char* name;
        Bytes stream;
        int32_t expected;
    } cases[] = {
        {"block type 3", {0x07}, INFLATE_ERROR_BLOCK_TYPE},
        {"block type 3 after a good block", {0x00, 0x01, 0x00, 0xFE, 0xFF, 'x', 0x07}, INFLATE_ERROR_BLOCK_TYPE},
        {"stored length and complement disagree", {0x01, 0x05, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5},
         INFLATE_ERROR_STORED_LENGTH},
        {"code-length code over-subscribed", over_subscribed_code_lengths.Take(), INFLATE_ERROR_CODE_LENGTHS},
        {"code-length code incomplete", incomplete_code_lengths.Take(), INFLATE_ERROR_CODE_LENGTHS},
        {"literal code over-subscribed", LiteralLengths(256, true), INFLATE_ERROR_CODE_LENGTHS},
        {"literal code incomplete", LiteralLengths(254, true), INFLATE_ERROR_CODE_LENGTHS},
        {"no end-of-block code", LiteralLengths(256, false), INFLATE_ERROR_NO_END_CODE},
        {"repeat with no length before", repeat_first.Take(), INFLATE_ERROR_REPEAT},
        {"repeat past the last length", repeat_past_end.Take(), INFLATE_ERROR_REPEAT},
        {"287 literal/length codes", too_many_literals.Take(), INFLATE_ERROR_CODE_COUNTS},
        {"31 distance codes", too_many_distances.Take(), INFLATE_ERROR_CODE_COUNTS},
        {"distance before the start", too_far.Take(), INFLATE_ERROR_DISTANCE},
        {"length symbol 286", bad_length_symbol.Take(), INFLATE_ERROR_SYMBOL},
        {"distance symbol 30", bad_distance_symbol.Take(), INFLATE_ERROR_SYMBOL},
        {"stored block cut short", {0x01, 0x05, 0x00, 0xFA, 0xFF, 1, 2}, INFLATE_ERROR_TRUNCATED},
        {"cut inside a dynamic table", cut_in_table, INFLATE_ERROR_TRUNCATED},
        {"no input at all", {}, INFLATE_ERROR_TRUNCATED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // zlib must fail to reach the end as well, which guards against a mistake in the fixtures.
        EXPECT_FALSE(ZlibInflate(c.stream).ended) << "the fixture is not corrupt";
        // The reason must not depend on how the input is cut, so each stream goes in both byte by
        // byte and whole.
        for (size_t piece : {size_t{1}, size_t{0}}) EXPECT_EQ(Inflate(c.stream, piece).status, c.expected);
    }
}

TEST(Inflate, EveryCutOfAStreamIsTruncated) {
    // Stored, fixed and dynamic blocks, cut after each of their bytes.
    const Bytes data = FirmwareLike(20000, 6);
    for (int level : {0, 1, 9}) {
        const Bytes stream = Deflate(data, level);
        // Runs from no bytes at all up to one short of the full stream. Even the longest cut lacks
        // the final bits and must not count as done.
        for (size_t length = 0; length < stream.size(); ++length) {
            const Bytes cut(stream.begin(), stream.begin() + length);
            const Unpacked unpacked = Inflate(cut, 0);
            ASSERT_EQ(unpacked.status, INFLATE_ERROR_TRUNCATED) << "level " << level << " cut at " << length;
            // Output delivered before the cut has to be a correct beginning of the data.
            ASSERT_TRUE(std::equal(unpacked.output.begin(), unpacked.output.end(), data.begin()));
        }
    }
}

// The sink takes two sectors and refuses the third call, so exactly 2 × INFLATE_SECTOR bytes are
// kept. With pieces of 7 bytes the refusal comes in the middle of the input, and Inflate also
// checks that a further feed repeats the error.
TEST(Inflate, StopsWhenTheSinkRefuses) {
    const Bytes data = FirmwareLike(20000, 7);
    const Unpacked unpacked = Inflate(Deflate(data, 6), 7, 2);
    EXPECT_EQ(unpacked.status, INFLATE_ERROR_SINK);
    EXPECT_EQ(unpacked.output.size(), 2 * INFLATE_SECTOR);
}

}  // namespace
