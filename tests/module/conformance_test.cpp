// Our own C programs, compiled at -Os and at -O2 as the module's programs
// are, each run on the simulated device (uploaded through the ROM loader and
// answering through send_packet, as the tool's programs do) and on QEMU's
// model of the same core: the two frames must be equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "difference.h"
#include "qemu_runner.h"
#include "sim/protocol.h"

#include "module_images/arithmetic_Os_image.h"
#include "module_images/arithmetic_O2_image.h"
#include "module_images/control_Os_image.h"
#include "module_images/control_O2_image.h"
#include "module_images/memory_Os_image.h"
#include "module_images/memory_O2_image.h"
#include "module_images/hash_Os_image.h"
#include "module_images/hash_O2_image.h"
#include "module_images/decompressor_Os_image.h"
#include "module_images/decompressor_O2_image.h"
#include "module_images/inflater_Os_image.h"
#include "module_images/difference_Os_image.h"
#include "module_images/difference_O2_image.h"
#include "module_images/inflater_O2_image.h"
#include "module_images/deflater_Os_image.h"
#include "module_images/deflater_O2_image.h"
#include "deflate.h"
#include "programs/deflater_case.h"
#include <zlib.h>
#include "inflate.h"
#include "programs/difference_case.h"
#include "programs/inflater_stream.h"

namespace {

// The image is a view, not a copy: the array behind it has to outlive the tests, as the arrays
// from the generated headers do.
struct Program {
    const char* name;
    std::span<const unsigned char> image;
    uint32_t entry;
};

// GoogleTest finds this function by argument lookup, so it must stay in the same namespace as
// Program. Without it, a failure would print the struct's raw bytes instead of the name.
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

// Builds both identifiers from one symbol: PROGRAM("hash_Os", HashOs) takes HashOsImage and
// kHashOsImageEntryAddress, so the generated headers must keep to that naming.
#define PROGRAM(name, symbol) Program{name, symbol##Image, k##symbol##ImageEntryAddress}

// Combines the device fixture with a Program parameter. The upload helper gives up with an empty
// result at the first step the loader does not answer as expected, and the suites further down
// inherit it.
class Conformance : public DeviceTest, public ::testing::WithParamInterface<Program> {
protected:
    // Upload as the tool does (begin, data in 1 KiB pieces, finish with the
    // entry) and read the program's frame.
    std::optional<Bytes> runOnSimulator(const Program& p) {
        // The loader has to be synchronised before it is sent any download command.
        syncLoader();
        const Bytes image(p.image.begin(), p.image.end());
        const auto size = static_cast<uint32_t>(image.size());
        constexpr uint32_t kPiece = 1024;
        // Rounds up, so a short tail gets a piece of its own: 2500 bytes give (2500 + 1023) / 1024
        // = 3 pieces.
        const uint32_t pieces = (size + kPiece - 1) / kPiece;
        if (!answered(exchange(sim::RAM_DOWNLOAD_BEGIN, words({size, pieces, kPiece, sim::kIramBase}), 0),
                      sim::RAM_DOWNLOAD_BEGIN, 0, 0))
            return std::nullopt;
        for (uint32_t i = 0; i < pieces; ++i) {
            // The end is held to the image's size: of 2500 bytes, the third piece runs from 2048
            // to 2500 and has 452 bytes.
            const Bytes piece(image.begin() + i * kPiece, image.begin() + std::min(size, (i + 1) * kPiece));
            // The checksum covers the piece's bytes alone, not the index that blockPayload puts
            // with them. Each piece must be answered before the next is sent.
            if (!answered(exchange(sim::RAM_DOWNLOAD_DATA, blockPayload(i, piece), xorChecksum(piece)),
                          sim::RAM_DOWNLOAD_DATA, 0, 0))
                return std::nullopt;
        }
        // The loader's answer is taken first, so that what readFrame returns afterwards is the
        // program's own report.
        if (!answered(exchange(sim::RAM_DOWNLOAD_FINISH, words({0, p.entry}), 0), sim::RAM_DOWNLOAD_FINISH, 0, 0))
            return std::nullopt;
        // The interpreter under the sanitizers, beside other tests, takes a
        // few seconds for the packer's job: the wait is only a bound.
        return tool->readFrame(milliseconds(30000));
    }
};

TEST_P(Conformance, TheSimulatorAnswersAsQemusCoreDoes) {
    // An empty reason means QEMU can be used. The check comes before the device starts, so a
    // skipped test costs nothing.
    if (const std::string why = qemuMissing(); !why.empty()) GTEST_SKIP() << why;
    const Program& p = GetParam();
    start();
    const std::optional<Bytes> simulated = runOnSimulator(p);
    ASSERT_TRUE(simulated) << "no frame from the simulator: " << device->faultText();
    // A frame alone is not enough, since a program could report and still fault.
    EXPECT_EQ(device->faultText(), "");
    const std::optional<Bytes> oracle = runOnQemu(Bytes(p.image.begin(), p.image.end()), p.entry);
    ASSERT_TRUE(oracle) << "no frame from QEMU";
    // A frame of two words or less would make the comparison nearly empty, so it fails here.
    ASSERT_GT(oracle->size(), 8u);
    // The loop below reads the simulator's frame at QEMU's offsets, so the sizes have to match
    // first.
    ASSERT_EQ(simulated->size(), oracle->size());
    // Compared four bytes at a time so that a failure names the word. The end is limited for a
    // size that is no multiple of four: with 18 bytes the last step compares bytes 16 and 17.
    for (size_t i = 0; i < oracle->size(); i += 4)
        ASSERT_TRUE(std::equal(oracle->begin() + i, oracle->begin() + std::min(i + 4, oracle->size()), simulated->begin() + i))
            << "word " << i / 4 << " of the report differs";
}

// Eight programs at two optimisation levels make 16 tests. The names become part of the test
// names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Programs, Conformance,
    ::testing::Values(PROGRAM("arithmetic_Os", ArithmeticOs), PROGRAM("arithmetic_O2", ArithmeticO2),
                      PROGRAM("control_Os", ControlOs), PROGRAM("control_O2", ControlO2),
                      PROGRAM("memory_Os", MemoryOs), PROGRAM("memory_O2", MemoryO2), PROGRAM("hash_Os", HashOs),
                      PROGRAM("hash_O2", HashO2), PROGRAM("decompressor_Os", DecompressorOs),
                      PROGRAM("decompressor_O2", DecompressorO2), PROGRAM("inflater_Os", InflaterOs),
                      PROGRAM("inflater_O2", InflaterO2), PROGRAM("difference_Os", DifferenceOs),
                      PROGRAM("difference_O2", DifferenceO2), PROGRAM("deflater_Os", DeflaterOs),
                      PROGRAM("deflater_O2", DeflaterO2)),
    [](const auto& info) { return std::string(info.param.name); });

// What the inflater program reports: the host's inflater over the same
// stream, with the same hash.
std::vector<uint32_t> HostInflaterReport() {
    // The hash starts at 5381 and takes hash × 33 + byte for each byte, modulo 2^32; a first byte
    // of 1 gives 177574. The program on the module must use the same start and step, or equal data
    // would give unequal reports.
    struct Digest {
        uint32_t length = 0, pieces = 0, hash = 5381;
    } digest;
    auto state = std::make_unique<inflate_state>();
    // The callback is a plain function pointer, so the lambda captures nothing and reaches the
    // digest through the context. Returning 0 tells the inflater to go on.
    inflate_init(
        state.get(),
        [](void* context, const uint8_t* bytes, uint32_t length) {
            auto* d = static_cast<Digest*>(context);
            d->length += length;
            ++d->pieces;
            for (uint32_t i = 0; i < length; ++i) d->hash = d->hash * 33 + bytes[i];
            return 0;
        },
        &digest);
    // The status is not looked at here because inflate_finish reports the outcome.
    inflate_feed(state.get(), inflater_stream, sizeof inflater_stream);
    // A braced list is evaluated from left to right, so inflate_finish has run before the digest
    // is read, and whatever it still hands to the sink is counted. The order of the four words is
    // the order of the program's report.
    return {static_cast<uint32_t>(inflate_finish(state.get())), digest.length, digest.pieces, digest.hash};
}

// A program's report of four words, as the simulator runs it.
class FourWordReport : public Conformance {
protected:
    // Lowest byte first: 78 56 34 12 reads as 0x12345678. Bytes are widened before the shift so
    // that the top one cannot run into a sign bit. There is no bounds check; four bytes must exist
    // from `at` on.
    static uint32_t le32(const Bytes& b, size_t at) {
        return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
               static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
    }
    // The words go out through a parameter because ASSERT macros work only in functions returning
    // void. A fatal failure here ends just this helper and leaves the list without words, so
    // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    void reportOnSimulator(std::vector<uint32_t>& words) {
        start();
        const std::optional<Bytes> frame = runOnSimulator(GetParam());
        ASSERT_TRUE(frame) << "no frame from the simulator: " << device->faultText();
        // Four words of four bytes, which keeps the last read, at 12 to 15, inside the frame.
        ASSERT_EQ(frame->size(), 16u);
        for (size_t i = 0; i < 4; ++i) words.push_back(le32(*frame, 4 * i));
    }
};

// A suite of its own, so that it can be instantiated with the inflater's two builds and not with
// every program.
class InflaterOnTheModule : public FourWordReport {};

TEST_P(InflaterOnTheModule, UnpacksAsOnTheHost) {
    std::vector<uint32_t> words;
    ASSERT_NO_FATAL_FAILURE(reportOnSimulator(words));
    const std::vector<uint32_t> expected = HostInflaterReport();
    // The host's report is checked against fixed numbers first. Without that, a host and a module
    // that both stopped early in the same way would agree and pass.
    ASSERT_EQ(expected[0], static_cast<uint32_t>(INFLATE_DONE));
    ASSERT_EQ(expected[1], 6000u);
    ASSERT_EQ(expected[2], 2u);  // one whole sector and the rest
    EXPECT_EQ(words, expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, InflaterOnTheModule,
                         ::testing::Values(PROGRAM("inflater_Os", InflaterOs), PROGRAM("inflater_O2", InflaterO2)),
                         [](const auto& info) { return std::string(info.param.name); });

// What the difference program reports: the host's rebuilder over the same
// base and difference, checked against the records' own arithmetic.
class DifferenceOnTheModule : public FourWordReport {};

TEST_P(DifferenceOnTheModule, RebuildsAsOnTheHost) {
    std::vector<uint32_t> words;
    ASSERT_NO_FATAL_FAILURE(reportOnSimulator(words));
    // The buffer is longer than the base by DIFFERENCE_OLD_WORDS words, which stay zero. This
    // leaves room for word reads that run past the base's last byte.
    Bytes base(DIFFERENCE_CASE_BASE + 4 * DIFFERENCE_OLD_WORDS);
    for (uint32_t i = 0; i < DIFFERENCE_CASE_BASE; ++i) base[i] = difference_case_base(i);
    // Allocated at the largest size, then cut to the length that the builder returns.
    Bytes stream(DIFFERENCE_CASE_MAX);
    stream.resize(difference_case_build(stream.data()));
    // Shared by both callbacks: the reader takes the base from it, the sink counts pieces and
    // updates the hash.
    struct Host {
        const Bytes* base;
        uint32_t pieces = 0, hash = 5381;
    } host{&base};
    auto state = std::make_unique<difference_state>();
    // The reader's offset is in bytes but its count is in words, so word i comes from offset + 4 ×
    // i. The length given is the base's own, without the spare words.
    difference_init(
        state.get(), DIFFERENCE_CASE_BASE,
        [](void* context, uint32_t offset, uint32_t* out, uint32_t count) {
            const Bytes& b = *static_cast<Host*>(context)->base;
            for (uint32_t i = 0; i < count; ++i) out[i] = le32(b, offset + 4 * i);
            return 0;
        },
        [](void* context, const uint8_t* bytes, uint32_t length) {
            auto* h = static_cast<Host*>(context);
            ++h->pieces;
            for (uint32_t i = 0; i < length; ++i) h->hash = h->hash * 33 + bytes[i];
            return 0;
        },
        &host);
    const int failed = difference_feed(state.get(), stream.data(), static_cast<uint32_t>(stream.size()));
    // The first word is zero only if both the feed and the finish returned zero. It stands first
    // in the braced list, so difference_finish runs before the total, the pieces and the hash are
    // read.
    const std::vector<uint32_t> expected = {static_cast<uint32_t>(failed | difference_finish(state.get())),
                                            state->total, host.pieces, host.hash};
    ASSERT_EQ(expected[0], 0u);
    // The sum of the record lengths, 4841 bytes, worked out apart from the rebuilder, so a wrong
    // total on both sides would still be caught.
    ASSERT_EQ(expected[1], 3u + 1201 + 17 + 333 + 2500 + 9 + 777 + 1);
    ASSERT_EQ(expected[2], 2u);  // one whole sector and the rest
    EXPECT_EQ(words, expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, DifferenceOnTheModule,
                         ::testing::Values(PROGRAM("difference_Os", DifferenceOs), PROGRAM("difference_O2", DifferenceO2)),
                         [](const auto& info) { return std::string(info.param.name); });

// What the packer program reports: the host's packer over the same input,
// with the same hash; and the host's stream is the input, as zlib unpacks it.
class DeflaterOnTheModule : public FourWordReport {};

// Checks in two stages: zlib must unpack the host's stream to the original input, and the module's
// report must equal the host's. Agreement alone would not show that the stream is valid.
TEST_P(DeflaterOnTheModule, PacksAsOnTheHost) {
    std::vector<uint32_t> words;
    ASSERT_NO_FATAL_FAILURE(reportOnSimulator(words));
    struct Host {
        Bytes stream;
        uint32_t pieces = 0, hash = 5381;
    } host;
    auto state = std::make_unique<deflate_state>();
    // 250 words are the 1000 bytes passed to deflate_init below, and the two must change together.
    // Using words gives the byte buffer word alignment.
    std::vector<uint32_t> out(250);
    // The input callback can ignore its context because the test data is computed from the offset.
    // The sink gets the packer's state and copies out_length bytes from its buffer during the
    // call, so the stream can grow past the 1000 bytes of that buffer.
    deflate_init(
        state.get(),
        [](void*, uint32_t offset, uint8_t* dest, uint32_t length) {
            deflater_case_read(offset, dest, length);
            return 0;
        },
        [](void* context, deflate_state* s) {
            auto* h = static_cast<Host*>(context);
            ++h->pieces;
            for (uint32_t i = 0; i < s->out_length; ++i) h->hash = h->hash * 33 + s->out[i];
            h->stream.insert(h->stream.end(), s->out, s->out + s->out_length);
            return 0;
        },
        &host, reinterpret_cast<uint8_t*>(out.data()), 1000);
    const int32_t result = deflate_run(state.get(), DEFLATER_CASE_LENGTH);
    const std::vector<uint32_t> expected = {static_cast<uint32_t>(result), static_cast<uint32_t>(host.stream.size()),
                                            host.pieces, host.hash};
    ASSERT_EQ(result, DEFLATE_DONE);
    // One byte more than expected, so output that is too long shows up in total_out instead of
    // being stopped by a full buffer.
    Bytes unpacked(DEFLATER_CASE_LENGTH + 1);
    z_stream z{};
    // A negative window size selects raw deflate, without zlib's header and checksum, with a 32
    // KiB window.
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = host.stream.data();
    z.avail_in = static_cast<uInt>(host.stream.size());
    z.next_out = unpacked.data();
    z.avail_out = static_cast<uInt>(unpacked.size());
    // All input and enough room are there, so one call has to reach the end of the stream.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.total_out, DEFLATER_CASE_LENGTH);
    inflateEnd(&z);
    for (uint32_t i = 0; i < DEFLATER_CASE_LENGTH; ++i)
        ASSERT_EQ(unpacked[i], deflater_case_byte(i)) << "byte " << i;
    EXPECT_EQ(words, expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, DeflaterOnTheModule,
                         ::testing::Values(PROGRAM("deflater_Os", DeflaterOs), PROGRAM("deflater_O2", DeflaterO2)),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
