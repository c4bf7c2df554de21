/*
 * Runs the escaping layer of the serial port over a pseudo-terminal pair: one end is opened as the
 * port, the other is read and written by the tests. Sending tests compare what reaches the far end
 * with the escaped form, where 0xC0 becomes 0xDB 0xDC and 0xDB becomes 0xDB 0xDD; receiving tests
 * queue raw bytes first and check what is stored. Results and the log text on standard output are
 * checked together, so the fixture keeps the output of its own connecting and disconnecting out of
 * the captures.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "link/serialport.h"
#include "link/slip.h"
#include "pty_pair.h"
#include "slip_bytes.h"
#include "stdout_capture.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

class SlipTest : public ::testing::Test {
protected:
    void SetUp() override {
        StdoutCapture quiet;
        ASSERT_EQ(serialport_connect(pty.slavePath().c_str(), 9600), 1);
        // Bounds the receiving cases that wait for a byte that never comes; each such wait ends
        // after 200 ms.
        serialport_apply_timeout(200);
    }
    void TearDown() override {
        StdoutCapture quiet;
        serialport_disconnect();
    }
    // Sends through the layer while the far end reads, so long sends never
    // stall on a full pseudo-terminal buffer.
    Bytes sendAndCapture(const Bytes& data, size_t expectOnLine, unsigned int* result) {
        auto reader = std::async(std::launch::async, [&] { return pty.readExactly(expectOnLine, 10s); });
        *result = serialport_send_escaped(data.data(), static_cast<unsigned>(data.size()));
        Bytes seen = reader.get();
        // Collects bytes beyond the expected count too, so a sender that puts out too much fails
        // the comparison instead of going unnoticed.
        Bytes extra = pty.readAvailable(20ms);
        seen.insert(seen.end(), extra.begin(), extra.end());
        return seen;
    }
    PtyPair pty;
};

TEST_F(SlipTest, EscapesOnTheLine) {
    struct Case {
        Bytes data;
        Bytes line;
    };
    // The largest size below 2048 with every byte escaped: 2047 bytes become 4094 on the line.
    Bytes manyC0(2047, 0xC0);
    Bytes manyC0Line;
    for (int i = 0; i < 2047; ++i) manyC0Line.insert(manyC0Line.end(), {0xDB, 0xDC});
    // 2048 bytes take the byte-by-byte path; the line must look the same.
    Bytes longMixed(2048);
    // Two of every three bytes need an escape; the third is the low byte of its index, so index 2
    // gives 0x02.
    for (size_t i = 0; i < longMixed.size(); ++i)
        longMixed[i] = static_cast<uint8_t>(i % 3 == 0 ? 0xC0 : (i % 3 == 1 ? 0xDB : i));
    const Case cases[] = {
        {{0xC0, 0xDB, 0x01}, {0xDB, 0xDC, 0xDB, 0xDD, 0x01}},
        {{0x00, 0xDC, 0xDD, 0xFF}, {0x00, 0xDC, 0xDD, 0xFF}},
        {manyC0, manyC0Line},
        {longMixed, slipEscaped(longMixed)},
    };
    for (const auto& c : cases) {
        StdoutCapture out;
        unsigned int result = 0;
        Bytes seen = sendAndCapture(c.data, c.line.size(), &result);
        EXPECT_EQ(result, c.data.size());
        EXPECT_EQ(seen, c.line) << "case of " << c.data.size() << " bytes";
        EXPECT_EQ(out.text(), "");
    }
}

// The block path sends any length in escaped pieces and reports the count
// only when every byte went out.
TEST_F(SlipTest, BlockPathSendsEveryByteOfLongBuffers) {
    // The sizes lie on both sides of 2048, and 5000 is more than twice that.
    for (size_t size : {size_t{1}, size_t{2047}, size_t{2048}, size_t{2049}, size_t{5000}}) {
        Bytes data(size);
        for (size_t i = 0; i < size; ++i)
            data[i] = static_cast<uint8_t>(i % 5 == 0 ? 0xC0 : (i % 5 == 1 ? 0xDB : i * 7));
        const Bytes line = slipEscaped(data);
        StdoutCapture out;
        // The reader has to run alongside the send: of 5000 bytes at least 2000 are doubled, so
        // 7000 or more go out.
        auto reader = std::async(std::launch::async, [&] { return pty.readExactly(line.size(), 10s); });
        const unsigned int result = serialport_send_escaped_block(data.data(), static_cast<unsigned>(size));
        Bytes seen = reader.get();
        Bytes extra = pty.readAvailable(20ms);
        seen.insert(seen.end(), extra.begin(), extra.end());
        EXPECT_EQ(result, size);
        EXPECT_EQ(seen, line) << "block of " << size << " bytes";
        EXPECT_EQ(out.text(), "");
    }
}

// A far end that stops reading fills the line; every sending function then
// fails, says so in the log and reports nothing as sent.
TEST_F(SlipTest, WritesIntoAStalledLineFailAndSaySo) {
    serialport_apply_timeout(20);
    const Bytes chunk(64, 'f');
    {
        StdoutCapture out;
        int written = 0;
        // Nobody reads the far end here, so chunks of 64 are accepted until the line is full. The
        // first short count ends the loop, and the log must name that very count.
        while ((written = serialport_write_raw(chunk.data(), static_cast<unsigned>(chunk.size()))) ==
               static_cast<int>(chunk.size())) {
        }
        EXPECT_NE(out.text().find("\twrote " + std::to_string(written) + ", requested 64\r\n"), std::string::npos)
            << out.text();
    }
    Bytes longStartingWith = Bytes(2048, 0x11);
    struct Case {
        const char* name;
        std::function<unsigned int()> send;
        std::string log;
    };
    // Escapes to 0x01 0xDB 0xDC 0x02, which is why the cases log 4 requested bytes for a buffer of
    // 3.
    const Bytes small = {0x01, 0xC0, 0x02};
    Bytes c0First = longStartingWith, dbFirst = longStartingWith;
    c0First[0] = 0xC0;
    dbFirst[0] = 0xDB;
    // These cases rely on the line filled above: each expects not one byte to be accepted. The
    // 2048-byte buffers go out byte by byte and stop at the first one, so a plain byte requests 1
    // and an escaped byte 2.
    const Case cases[] = {
        {"block", [&] { return serialport_send_escaped_block(small.data(), 3); },
         "\twrote 0, requested 4\r\nerror: failed sending 4 bytes\r\n"},
        {"short buffer", [&] { return serialport_send_escaped(small.data(), 3); },
         "\twrote 0, requested 4\r\nerror: failed sending 4 bytes\r\n"},
        {"long, plain byte first", [&] { return serialport_send_escaped(longStartingWith.data(), 2048); },
         "\twrote 0, requested 1\r\nerror: failed sending byte 0\r\n"},
        {"long, C0 first", [&] { return serialport_send_escaped(c0First.data(), 2048); },
         "\twrote 0, requested 2\r\nerror: failed substituting 0xC0\r\n"},
        {"long, DB first", [&] { return serialport_send_escaped(dbFirst.data(), 2048); },
         "\twrote 0, requested 2\r\nerror: failed substituting 0xDB\r\n"},
        {"end byte", [&] { return static_cast<unsigned int>(serialport_send_end_byte()); },
         "\twrote 0, requested 1\r\nerror: failed sending 0xC0\r\n"},
    };
    for (const auto& c : cases) {
        StdoutCapture out;
        EXPECT_EQ(c.send(), 0u) << c.name;
        EXPECT_EQ(out.text(), c.log) << c.name;
    }
    // Once the far end reads again, the line works.
    pty.readAvailable(50ms);
    unsigned int result = 0;
    Bytes seen = sendAndCapture(small, 4, &result);
    EXPECT_EQ(result, 3u);
    EXPECT_EQ(seen, slipEscaped(small));
}

TEST_F(SlipTest, EmptyBufferAndEndByte) {
    unsigned int result = 1;
    // With nothing expected on the line, the 20 ms read after the send is what would show a stray
    // byte.
    Bytes seen = sendAndCapture({}, 0, &result);
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(seen.empty());

    EXPECT_EQ(serialport_send_end_byte(), 1);
    // The end byte must arrive bare, not as the pair 0xDB 0xDC that the same value becomes inside
    // data.
    EXPECT_EQ(pty.readExactly(1), Bytes{0xC0});
}

TEST_F(SlipTest, ReceivesUnescaped) {
    struct Case {
        const char* name;
        Bytes line;
        int count;
        int result;
        Bytes stored;
        std::string log;
    };
    // The count is in stored bytes, not line bytes: the first case takes 5 from the line and
    // stores 3. A failure returns 0 although earlier bytes stay in the buffer, as in 0x05 0xDB
    // 0x41, which stores 0x05.
    const Case cases[] = {
        {"escapes", {0xDB, 0xDC, 0x01, 0xDB, 0xDD}, 3, 3, {0xC0, 0x01, 0xDB}, ""},
        {"raw C0 is data", {0x10, 0xC0, 0x20}, 3, 3, {0x10, 0xC0, 0x20}, ""},
        {"bad escape", {0x05, 0xDB, 0x41}, 3, 0, {0x05}, "error: unslip sequence wrong\r\n"},
        {"silent", {0x07}, 2, 0, {0x07}, "\tread 0, requested 1\r\nerror: failed reading byte\r\n"},
        {"escape then silence", {0xDB}, 1, 0, {}, "\tread 0, requested 1\r\nerror: failed reading byte for unslip\r\n"},
        {"count zero", {0x33}, 0, 0, {}, ""},
    };
    for (const auto& c : cases) {
        // Drops what the case before may have left unread, so that each starts from an empty line.
        serialport_discard_input();
        StdoutCapture out;
        pty.write(c.line);
        // Exactly `count` bytes of room: a write past it is caught by ASan.
        std::vector<unsigned char> buffer(static_cast<size_t>(c.count) + (c.count == 0 ? 1 : 0), 0xEE);
        EXPECT_EQ(serialport_receive_unescaped(buffer.data(), c.count), c.result) << c.name;
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + c.stored.size()), c.stored) << c.name;
        EXPECT_EQ(out.text(), c.log) << c.name;
    }
}

TEST_F(SlipTest, CountZeroLeavesTheLineUntouched) {
    pty.write(Bytes{0x33});
    unsigned char b = 0;
    EXPECT_EQ(serialport_receive_unescaped(&b, 0), 0);
    // The 0x33 can only arrive here if the call with count zero did not take it.
    EXPECT_EQ(serialport_receive_unescaped(&b, 1), 1);
    EXPECT_EQ(b, 0x33);
}

TEST_F(SlipTest, ReceiveEndByte) {
    StdoutCapture out;
    pty.write(Bytes{0xC0, 0x00});
    // Each call takes one byte: 0xC0 is accepted, 0x00 is used up and logged, and the third call
    // finds nothing and times out.
    EXPECT_EQ(serialport_receive_C0(), 1);
    EXPECT_EQ(serialport_receive_C0(), 0);
    EXPECT_EQ(serialport_receive_C0(), 0);
    EXPECT_EQ(out.text(), "\tserialport_receive_C0: 00 instead of C0\r\n\tread 0, requested 1\r\n");
}

}  // namespace
