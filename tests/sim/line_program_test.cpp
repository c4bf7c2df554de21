// A program that reads the line itself: the flash writer, compiled for the
// module, run by the simulator as the ROM loader starts it, with frames
// written by hand at the line rate. What arrives while it erases waits in
// the 128-byte receive FIFO, and what does not fit is lost: a frame sent
// too close behind one that finishes a sector arrives broken, and the
// writer asks for it again instead of writing it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

#include "device_fixture.h"
#include "flash_writer_protocol.h"
#include "module_images/flash_writer_image.h"
#include "sim/protocol.h"

namespace {

constexpr uint32_t kTarget = 0x20000;

struct Answer {
    uint32_t sequence, status;
};

class LineProgram : public DeviceTest {
protected:
    // Loads the writer for two sectors at kTarget and starts it; true once it says it is ready.
    bool startWriter(uint32_t total) {
        Bytes program(FlashWriterImage, FlashWriterImage + kFlashWriterImageSize);
        const Bytes parameters = words({2, total, 0x40100000u + kFlashWriterImageSize});
        std::copy(parameters.begin(), parameters.end(), program.begin());
        const Bytes list = words({kTarget, kTarget + 4096});
        program.insert(program.end(), list.begin(), list.end());
        const auto size = static_cast<uint32_t>(program.size());
        if (!answered(exchange(sim::RAM_DOWNLOAD_BEGIN, words({size, 1, size, 0x40100000})), sim::RAM_DOWNLOAD_BEGIN, 0, 0) ||
            (send(sim::RAM_DOWNLOAD_DATA, blockPayload(0, program), xorChecksum(program)),
             !answered(nextResponse(milliseconds(10000)), sim::RAM_DOWNLOAD_DATA, 0, 0)) ||
            !answered(exchange(sim::RAM_DOWNLOAD_FINISH, words({0, kFlashWriterImageEntryAddress})),
                      sim::RAM_DOWNLOAD_FINISH, 0, 0))
            return false;
        const std::optional<Answer> ready = answer();
        return ready && ready->status == WRITER_READY && device->mode() == sim::Mode::Program;
    }
    std::optional<Answer> answer() {
        const std::optional<Bytes> frame = tool->readFrame(milliseconds(5000));
        if (!frame || frame->size() != WRITER_ANSWER_SIZE) return std::nullopt;
        return Answer{uint32_t((*frame)[0]) | uint32_t((*frame)[1]) << 8, (*frame)[2]};
    }
    static Bytes frame(uint32_t sequence, const Bytes& stream, size_t from, size_t length) {
        Bytes body{uint8_t(sequence), uint8_t(sequence >> 8), uint8_t(length), uint8_t(length >> 8)};
        body.insert(body.end(), stream.begin() + static_cast<long>(from), stream.begin() + static_cast<long>(from + length));
        const uLong check = crc32(0L, body.data(), static_cast<uInt>(body.size()));
        for (int i = 0; i < 4; ++i) body.push_back(uint8_t(check >> (8 * i)));
        Bytes line{0xC0};
        const Bytes escaped = slipEscaped(body);
        line.insert(line.end(), escaped.begin(), escaped.end());
        line.push_back(0xC0);
        return line;
    }
};

struct EraseCase {
    const char* name;
    int erase_ms;
    bool behind_lost;  // the frame sent right behind the erase arrives broken
};

void PrintTo(const EraseCase& c, std::ostream* os) { *os << c.name; }

class FifoThroughErase : public LineProgram, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(FifoThroughErase, KeepsWhatFitsAndLosesTheRest) {
    const EraseCase& c = GetParam();
    sim::Options options;
    options.line_rate = 96000;
    options.sector_erase_ms = c.erase_ms;
    start(options);
    ASSERT_NO_FATAL_FAILURE(syncLoader());
    // One stored deflate block of 6000 bytes: two sectors, the second short.
    Bytes data(6000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 251);
    Bytes stream{0x01, 0x70, 0x17, 0x8F, 0xE8};
    stream.insert(stream.end(), data.begin(), data.end());
    ASSERT_TRUE(startWriter(6000));

    // Frames 0 and 1 bring the first sector to 4091 bytes; frame 2's five
    // bytes finish it, and its erase begins as frame 2 ends.
    tool->write(frame(0, stream, 0, 2048));
    ASSERT_EQ(answer()->status, uint32_t{WRITER_WRITTEN});
    tool->write(frame(1, stream, 2048, 2048));
    ASSERT_EQ(answer()->status, uint32_t{WRITER_WRITTEN});
    Bytes two_and_three = frame(2, stream, 4096, 5);
    const Bytes three = frame(3, stream, 4101, stream.size() - 4101);
    two_and_three.insert(two_and_three.end(), three.begin(), three.end());
    tool->write(two_and_three);
    const std::optional<Answer> second = answer(), third = answer();
    ASSERT_TRUE(second && third);
    EXPECT_EQ(second->sequence, 2u);
    EXPECT_EQ(second->status, uint32_t{WRITER_WRITTEN});
    if (c.behind_lost) {
        // Not written: the writer asks for frame 3 again, and takes it then.
        EXPECT_EQ(third->status, uint32_t{WRITER_RESEND});
        EXPECT_EQ(third->sequence, 3u);
        const auto events = eventsOf(sim::Event::Fault);
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const sim::Event& e) {
            return e.text.find("FIFO was full") != std::string::npos;
        }));
        tool->write(three);
        const std::optional<Answer> again = answer();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, uint32_t{WRITER_DONE});
    } else {
        EXPECT_EQ(third->status, uint32_t{WRITER_DONE});
        EXPECT_EQ(third->sequence, 3u);
    }
    const Bytes flash = device->flash();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin() + kTarget));
    // The short last sector's tail is as an erase leaves it.
    EXPECT_TRUE(std::all_of(flash.begin() + kTarget + 6000, flash.begin() + kTarget + 8192, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(device->faultText(), "");
}

// At 9600 bytes a second 5 ms bring 48 bytes, 30 ms 288: the FIFO holds 128.
INSTANTIATE_TEST_SUITE_P(Table, FifoThroughErase,
                         ::testing::Values(EraseCase{"ShortEraseFitsTheFifo", 5, false},
                                           EraseCase{"LongEraseOverflowsIt", 30, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A repeat of the frame last taken (its answer was lost) is answered again and not written twice.
TEST_F(LineProgram, AnswersARepeatWithoutWritingIt) {
    start();
    ASSERT_NO_FATAL_FAILURE(syncLoader());
    Bytes stream{0x01, 0x70, 0x17, 0x8F, 0xE8};
    stream.resize(5 + 6000, 0x3C);
    ASSERT_TRUE(startWriter(6000));
    tool->write(frame(0, stream, 0, 2048));
    ASSERT_EQ(answer()->status, uint32_t{WRITER_WRITTEN});
    tool->write(frame(0, stream, 0, 2048));
    const std::optional<Answer> repeat = answer();
    ASSERT_TRUE(repeat);
    EXPECT_EQ(repeat->sequence, 0u);
    EXPECT_EQ(repeat->status, uint32_t{WRITER_WRITTEN});
    // Out of turn: frame 2 before 1.
    tool->write(frame(2, stream, 4096, stream.size() - 4096));
    const std::optional<Answer> early = answer();
    ASSERT_TRUE(early);
    EXPECT_EQ(early->sequence, 1u);
    EXPECT_EQ(early->status, uint32_t{WRITER_RESEND});
    for (uint32_t s = 1; s < 3; ++s) tool->write(frame(s, stream, s * 2048, std::min<size_t>(2048, stream.size() - s * 2048)));
    EXPECT_EQ(answer()->status, uint32_t{WRITER_WRITTEN});
    EXPECT_EQ(answer()->status, uint32_t{WRITER_DONE});
    // After the end, a repeat of an earlier frame (both its answer and the
    // next one's lost) hears the end said of the last frame, which answers
    // for it too.
    tool->write(frame(1, stream, 2048, 2048));
    const std::optional<Answer> after_end = answer();
    ASSERT_TRUE(after_end);
    EXPECT_EQ(after_end->sequence, 2u);
    EXPECT_EQ(after_end->status, uint32_t{WRITER_DONE});
    const Bytes flash = device->flash();
    EXPECT_TRUE(std::all_of(flash.begin() + kTarget, flash.begin() + kTarget + 6000, [](uint8_t b) { return b == 0x3C; }));
}

}  // namespace
