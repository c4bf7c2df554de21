// The command exchange against a far end played by the test on a
// pseudo-terminal: what goes on the line, what is accepted back, and the log
// lines with their levels under each mode flag.
#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>

#include "link/serialport.h"
#include "loader/espcomm.h"
#include "loader/session.h"
#include "loader_fixture.h"
#include "pty_pair.h"
#include "slip_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;


// The least significant byte goes first: 0x3B000 becomes 0x00 0xB0 0x03 0x00.
Bytes le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// Builds the 8 bytes before the data, still unescaped. The last word is the checksum in a request
// and the value in a response; the size counts the data before escaping, so 1040 goes in as 0x10
// 0x04.
Bytes header(uint8_t direction, uint8_t command, uint16_t size, uint32_t word) {
    Bytes h{direction, command, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8)};
    Bytes w = le32(word);
    h.insert(h.end(), w.begin(), w.end());
    return h;
}

// A response frame as the loader sends it.
Bytes response(uint8_t direction, uint8_t command, const Bytes& data, uint32_t value) {
    // Header and data are escaped before the END bytes are put around them; escaping afterwards
    // would turn those into 0xDB 0xDC.
    Bytes body = header(direction, command, static_cast<uint16_t>(data.size()), value);
    body.insert(body.end(), data.begin(), data.end());
    Bytes frame{0xC0};
    Bytes escaped = slipEscaped(body);
    frame.insert(frame.end(), escaped.begin(), escaped.end());
    frame.push_back(0xC0);
    return frame;
}

// A request frame as it must appear on the line: header and payload escaped
// separately between two END bytes.
Bytes request(uint8_t command, const Bytes& payload, uint32_t checksum) {
    Bytes frame{0xC0};
    Bytes h = slipEscaped(header(0, command, static_cast<uint16_t>(payload.size()), checksum));
    Bytes p = slipEscaped(payload);
    frame.insert(frame.end(), h.begin(), h.end());
    frame.insert(frame.end(), p.begin(), p.end());
    frame.push_back(0xC0);
    return frame;
}

// Cuts the final END off a frame or the last line off an expected log. The vector must not be
// empty, since pop_back on an empty one is undefined.
template <typename T>
std::vector<T> withoutLast(std::vector<T> v) {
    v.pop_back();
    return v;
}

// Takes its first argument by value, so shared constants can be passed and stay unchanged.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Splits at CR LF and marks a last piece that lacks it, so a missing line end fails the
// comparison: "a\r\nb" gives "a" and "b<no CR LF>". Empty output gives no lines.
Lines logLines(const std::string& out) {
    Lines lines;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(out.substr(pos) + "<no CR LF>");
            break;
        }
        lines.push_back(out.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

const Bytes kSyncPayload(espcomm_sync_payload, espcomm_sync_payload + LOADER_SYNC_PAYLOAD_SIZE);
// The begin payload for 300000 bytes at 0x1000: an erase size of 59 sectors of 4096 bytes, 293
// blocks, the block size 1024 and the offset, 16 bytes in all.
const Bytes kBeginPayload = concat(concat(le32(0x3B000), le32(293)), concat(le32(1024), le32(0x1000)));
// The first byte is the error flag and the second the error code: 0x01 0x05 in the same place is
// logged as ERR=05.
const Bytes kStatusOk{0x00, 0x00};

// The values are separate bits, so that one case can set both modes with kBulk | kSyncing.
enum Flags { kNone = 0, kBulk = 1, kSyncing = 2 };

// One exchange: what the caller passes, what the far end has already answered, and what must come
// out as result, log and line bytes.
struct ExchangeCase {
    const char* name;
    int flags;
    uint8_t command;
    Bytes payload;
    // Put into the request record by the test and sent as it stands, so it need not match the
    // payload.
    uint32_t checksum;
    // 0 leaves the port's time-out alone. Any other value holds only for the wait for the first
    // END, and switching there and back adds two lines to the log.
    int timeout_ms;
    Bytes far_end;  // queued on the line before the call
    uint32_t result;
    Lines log;
    Bytes wire;  // what the far end must receive
};

// The test framework finds this by the type of its argument and prints the name; otherwise it
// would dump the raw bytes of the struct.
void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

const char* const kHeaderLine = "espcomm_send_command: sending command header";
const char* const kPayloadLine = "espcomm_send_command: sending command payload";

// The level is an index into the five prefixes and must be 0 to 4. Level 2 has no prefix, and
// level 4 puts two tabs before the text.
std::string at(int level, const std::string& text) {
    static const char* const prefixes[] = {"error: ", "warning: ", "", "\t", "\t\t"};
    return prefixes[level] + text;
}

// The log of a response that carries two zero bytes. Only the first line takes the given level;
// the dump and the value keep their two tabs. The value line has to stay last, because the case
// with a wrong command removes it with withoutLast.
Lines okReply(int receiving_level, uint32_t value) {
    char v[64];
    std::snprintf(v, sizeof v, "espcomm_send_command: response 0x%08X", value);
    return {at(receiving_level, "espcomm_send_command: receiving 2 bytes of data"),
            "\t\tespcomm_send_command: received 2 bytes: ", "\t\t0x00 ", "\t\t0x00 ", std::string("\t\t") + v};
}

Lines join(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each failing row expects 0. Bulk mode moves the progress lines from one tab to two; syncing
// moves the warnings for a missing answer or a missing final END there, but not the one for a
// header cut short. HeaderBytesEscapedLikePayload picks 0xDB payload bytes and checksum 0xC0, so
// the size goes out as 0xDB 0xDD 0x00 and the checksum starts with 0xDB 0xDC. Rows with a stray
// 0x55 or 0x00 put it where an END belongs.
const ExchangeCase kCases[] = {
    {"SyncAnswered", kNone, LOADER_SYNC, kSyncPayload, 0xDD, 0, response(1, 0x08, kStatusOk, 0x20120707), 0x20120707,
     join({at(3, kHeaderLine), at(3, kPayloadLine)}, okReply(3, 0x20120707)), request(0x08, kSyncPayload, 0xDD)},
    {"BulkDemotesProgressLines", kBulk, FLASH_DOWNLOAD_DATA, Bytes(1040, 0x11), 0xEF, 0,
     response(1, 0x03, kStatusOk, 0x00C0FFEE), 0x00C0FFEE,
     join({at(4, kHeaderLine), at(4, kPayloadLine)}, okReply(4, 0x00C0FFEE)), request(0x03, Bytes(1040, 0x11), 0xEF)},
    {"SyncingLeavesProgressLines", kSyncing, LOADER_SYNC, kSyncPayload, 0xDD, 0,
     response(1, 0x08, kStatusOk, 0x20120707), 0x20120707,
     join({at(3, kHeaderLine), at(3, kPayloadLine)}, okReply(3, 0x20120707)), request(0x08, kSyncPayload, 0xDD)},
    {"EmptyRequestKeepsNoPayloadLineAtDetail", kBulk, FLASH_DOWNLOAD_FINISH, {}, 0x12345678, 0,
     response(1, 0x04, {}, 5), 5,
     {at(4, kHeaderLine), at(3, "espcomm_send_command: no payload"), "\t\tespcomm_send_command: response 0x00000005"},
     {0xC0, 0x00, 0x04, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12, 0xC0}},
    {"ReceiveOnlySendsNothingAndTakesAnyCommand", kSyncing, RECEIVE_ONLY, {}, 0, 0,
     response(1, 0x03, kStatusOk, 0x20120707), 0x20120707, okReply(3, 0x20120707), {}},
    {"ErrorFlagWithCode", kNone, FLASH_DOWNLOAD_BEGIN, kBeginPayload, 0x44, 0, response(1, 0x02, {0x01, 0x05}, 0x20120707),
     0,
     {at(3, kHeaderLine), at(3, kPayloadLine), at(3, "espcomm_send_command: receiving 2 bytes of data"),
      "error: espcomm_send_command: received ERROR flag ERR=05"},
     request(0x02, kBeginPayload, 0x44)},
    {"ErrorFlagWithoutCode", kNone, FLASH_DOWNLOAD_BEGIN, kBeginPayload, 0x44, 0, response(1, 0x02, {0x01}, 1), 0,
     {at(3, kHeaderLine), at(3, kPayloadLine), at(3, "espcomm_send_command: receiving 1 bytes of data"),
      "error: espcomm_send_command: received ERROR flag ERR=??"},
     request(0x02, kBeginPayload, 0x44)},
    {"OneByteDataPartWithoutFlag", kNone, FLASH_DOWNLOAD_BEGIN, kBeginPayload, 0x44, 0, response(1, 0x02, {0x00}, 9), 9,
     {at(3, kHeaderLine), at(3, kPayloadLine), at(3, "espcomm_send_command: receiving 1 bytes of data"),
      "\t\tespcomm_send_command: received 1 bytes: ", "\t\t0x00 ", "\t\tespcomm_send_command: response 0x00000009"},
     request(0x02, kBeginPayload, 0x44)},
    {"OtherCommandAnswered", kNone, FLASH_DOWNLOAD_BEGIN, kBeginPayload, 0x44, 0, response(1, 0x03, kStatusOk, 1), 0,
     join(join({at(3, kHeaderLine), at(3, kPayloadLine)}, withoutLast(okReply(3, 1))),
          {"warning: espcomm_send_command: wrong direction/command: 0x01 0x03, expected 0x01 0x02"}),
     request(0x02, kBeginPayload, 0x44)},
    {"RequestDirectionAnswered", kNone, FLASH_DOWNLOAD_BEGIN, kBeginPayload, 0x44, 0, response(0, 0x02, {}, 1), 0,
     {at(3, kHeaderLine), at(3, kPayloadLine),
      "warning: espcomm_send_command: wrong direction/command: 0x00 0x02, expected 0x01 0x02"},
     request(0x02, kBeginPayload, 0x44)},
    {"OwnTimeoutOnlyForTheFirstEnd", kNone, FLASH_DOWNLOAD_BEGIN, kBeginPayload, 0x44, 30000,
     response(1, 0x02, kStatusOk, 0x00C0FFEE), 0x00C0FFEE,
     join({at(3, kHeaderLine), at(3, kPayloadLine), "\tsetting serial port timeouts to 30000 ms",
           "\tsetting serial port timeouts to 2000 ms"},
          okReply(3, 0x00C0FFEE)),
     request(0x02, kBeginPayload, 0x44)},
    {"OwnTimeoutRestoredAfterSilence", kNone, FLASH_DOWNLOAD_BEGIN, kBeginPayload, 0x44, 300, {}, 0,
     {at(3, kHeaderLine), at(3, kPayloadLine), "\tsetting serial port timeouts to 300 ms", "\tread 0, requested 1",
      "\tsetting serial port timeouts to 2000 ms", "warning: espcomm_send_command: didn't receive command response"},
     request(0x02, kBeginPayload, 0x44)},
    {"SilenceWhileSyncing", kSyncing, LOADER_SYNC, kSyncPayload, 0xDD, 0, {}, 0,
     {at(3, kHeaderLine), at(3, kPayloadLine), "\tread 0, requested 1",
      "\t\tespcomm_send_command: didn't receive command response"},
     request(0x08, kSyncPayload, 0xDD)},
    {"HeaderBytesEscapedLikePayload", kNone, FLASH_DOWNLOAD_DATA, Bytes(0xDB, 0x01), 0xC0, 0,
     response(1, 0x03, kStatusOk, 7), 7, join({at(3, kHeaderLine), at(3, kPayloadLine)}, okReply(3, 7)),
     concat(concat({0xC0, 0x00, 0x03, 0xDB, 0xDD, 0x00, 0xDB, 0xDC, 0x00, 0x00, 0x00}, Bytes(0xDB, 0x01)), {0xC0})},
    {"FirstByteNotEnd", kNone, LOADER_SYNC, kSyncPayload, 0xDD, 0, {0x55}, 0,
     {at(3, kHeaderLine), at(3, kPayloadLine), "\tserialport_receive_C0: 55 instead of C0",
      "warning: espcomm_send_command: didn't receive command response"},
     request(0x08, kSyncPayload, 0xDD)},
    {"NoFinalEnd", kNone, RECEIVE_ONLY, {}, 0, 0,
     concat(withoutLast(response(1, 0x08, {}, 0x20120707)), {0x55}), 0,
     {"\tserialport_receive_C0: 55 instead of C0", "warning: espcomm_send_command: no final C0"}, {}},
    {"NoFinalEndWhileSyncing", kSyncing, RECEIVE_ONLY, {}, 0, 0,
     concat(withoutLast(response(1, 0x08, {}, 0x20120707)), {0x55}), 0,
     {"\tserialport_receive_C0: 55 instead of C0", "\t\tespcomm_send_command: no final C0"}, {}},
    {"BothFlagsEachActOnTheirOwnLines", kBulk | kSyncing, LOADER_SYNC, kSyncPayload, 0xDD, 0,
     concat(withoutLast(response(1, 0x08, kStatusOk, 1)), {0x00}), 0,
     {at(4, kHeaderLine), at(4, kPayloadLine), at(4, "espcomm_send_command: receiving 2 bytes of data"),
      "\t\tespcomm_send_command: received 2 bytes: ", "\t\t0x00 ", "\t\t0x00 ",
      "\tserialport_receive_C0: 00 instead of C0", "\t\tespcomm_send_command: no final C0"},
     request(0x08, kSyncPayload, 0xDD)},
    {"HeaderCutShortIsNotDemoted", kSyncing, RECEIVE_ONLY, {}, 0, 0, {0xC0, 0x01, 0x08, 0x00}, 0,
     {"\tread 0, requested 1", "error: failed reading byte",
      "warning: espcomm_send_command: can't receive command response header"},
     {}},
    {"DataPartCutShort", kNone, RECEIVE_ONLY, {}, 0, 0, concat(concat({0xC0}, header(1, 0x08, 2, 1)), {0x00}), 0,
     {"\tespcomm_send_command: receiving 2 bytes of data", "\tread 0, requested 1", "error: failed reading byte",
      "warning: espcomm_send_command: cant receive slip payload data"},
     {}},
    {"EscapedResponseBytes", kNone, RECEIVE_ONLY, {}, 0, 0, response(1, 0x07, {0x00, 0xDB}, 0x00C0FFEE), 0x00C0FFEE,
     {"\tespcomm_send_command: receiving 2 bytes of data", "\t\tespcomm_send_command: received 2 bytes: ",
      "\t\t0x00 ", "\t\t0xDB ", "\t\tespcomm_send_command: response 0x00C0FFEE"},
     {}},
};

class CommandExchange : public ::testing::TestWithParam<ExchangeCase> {
protected:
    void SetUp() override {
        resetLoaderState();
        StdoutCapture quiet;
        // Setup asks for no time-out itself; the exchange is expected to run and end with the port
        // at 2000 ms.
        ASSERT_EQ(serialport_connect(line.slavePath().c_str(), 9600), 1);
    }
    void TearDown() override {
        // Both modes are globals of the loader; left set, they would shift the log levels of the
        // tests that follow.
        espcomm_syncing = 0;
        espcomm_bulk_transfer = 0;
        resetLoaderState();
    }

    PtyPair line;
};

TEST_P(CommandExchange, WireLogAndResult) {
    const ExchangeCase& c = GetParam();
    // The answer is queued before the call because the test has one thread: the call sends and
    // then waits for the answer without returning in between.
    if (!c.far_end.empty()) line.write(c.far_end);
    espcomm_bulk_transfer = (c.flags & kBulk) ? 1 : 0;
    espcomm_syncing = (c.flags & kSyncing) ? 1 : 0;
    // The call has no parameter for the checksum, so it must be in the record beforehand; command
    // and size are passed as arguments.
    espcomm_request.checksum = c.checksum;

    uint32_t result;
    std::string out;
    {
        // The capture ends with this block, before the checks, so that their failure messages do
        // not land in it.
        StdoutCapture capture;
        result = espcomm_send_command(c.command, c.payload.empty() ? nullptr : c.payload.data(),
                                      static_cast<uint16_t>(c.payload.size()), c.timeout_ms);
        out = capture.text();
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(logLines(out), c.log);
    // Reads what the call sent only after it returned. For the cases that only receive, this must
    // be empty.
    EXPECT_EQ(line.readAvailable(std::chrono::milliseconds(100)), c.wire);
    // Whatever happened, the port's own time-out is in force again.
    EXPECT_EQ(serialport_current_timeout(), 2000);
}

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CommandExchange, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExchangeCase>& info) { return info.param.name; });

// Reuses the setup and teardown for tests without a case table. They run with no parameter, so
// GetParam must not be called in them.
class CommandExchangeRecords : public CommandExchange {};

TEST_F(CommandExchangeRecords, ResponseHeaderAndDataPartKeptAfterTheCall) {
    line.write(response(1, 0x02, {0x00, 0x00, 0xAB}, 0x11223344));
    espcomm_request.checksum = 0x44;
    StdoutCapture quiet;
    // 16 is the size of the begin payload, four words of 4 bytes.
    ASSERT_EQ(espcomm_send_command(FLASH_DOWNLOAD_BEGIN, kBeginPayload.data(), 16, 0), 0x11223344u);
    EXPECT_EQ(espcomm_request.direction, 0);
    EXPECT_EQ(espcomm_request.command, 0x02);
    EXPECT_EQ(espcomm_request.size, 16);
    EXPECT_EQ(espcomm_request.checksum, 0x44u);
    EXPECT_EQ(espcomm_response.direction, 1);
    EXPECT_EQ(espcomm_response.command, 0x02);
    EXPECT_EQ(espcomm_response.size, 3);
    EXPECT_EQ(espcomm_response.value, 0x11223344u);
    ASSERT_NE(espcomm_response_data, nullptr);
    // All three bytes are kept, not just the two status bytes at the front.
    EXPECT_EQ(Bytes(espcomm_response_data, espcomm_response_data + 3), (Bytes{0x00, 0x00, 0xAB}));

    // A response without a data part leaves the last data part in place.
    line.write(response(1, 0x04, {}, 3));
    ASSERT_EQ(espcomm_send_command(RECEIVE_ONLY, nullptr, 0, 0), 3u);
    // The size is what tells whether the last response had data: here it is 0, while the pointer
    // still leads to the three bytes of the response before.
    EXPECT_EQ(espcomm_response.size, 0);
    ASSERT_NE(espcomm_response_data, nullptr);
    EXPECT_EQ(espcomm_response_data[2], 0xAB);
}

TEST_F(CommandExchangeRecords, ErrorResponseIsReadToItsEnd) {
    // The next exchange must find its own frame, not the rest of this one.
    line.write(concat(response(1, 0x03, {0x01, 0x07}, 1), response(1, 0x04, kStatusOk, 0x00C0FFEE)));
    StdoutCapture quiet;
    const Bytes block(1040, 0x22);
    // Fails on the error flag 0x01. Both answers are already queued, so the code byte or the final
    // END, if left unread, would be taken by the next call as the start of its own frame.
    EXPECT_EQ(espcomm_send_command(FLASH_DOWNLOAD_DATA, block.data(), 1040, 0), 0u);
    EXPECT_EQ(espcomm_send_command(FLASH_DOWNLOAD_FINISH, block.data(), 4, 0), 0x00C0FFEEu);
    EXPECT_EQ(espcomm_response.command, FLASH_DOWNLOAD_FINISH);
}

// Takes the place of the loader's allocator through the espcomm_allocate pointer and fails for any
// size.
void* refuseAllocation(std::size_t) { return nullptr; }

TEST_F(CommandExchangeRecords, DataPartThatCannotBeAllocatedFailsSafely) {
    line.write(response(1, 0x08, kStatusOk, 0x20120707));
    auto* saved = espcomm_allocate;
    espcomm_allocate = refuseAllocation;
    std::string out;
    uint32_t result;
    std::tie(result, out) = capturedStdout([&] { return espcomm_send_command(RECEIVE_ONLY, nullptr, 0, 0); });
    // Put back right after the call, so that the exchange below and later tests can allocate
    // again.
    espcomm_allocate = saved;
    EXPECT_EQ(result, 0u);
    // The pointer must be null after the failure and not lead to an earlier data part.
    EXPECT_EQ(espcomm_response_data, nullptr);
    EXPECT_EQ(logLines(out), (Lines{"\tespcomm_send_command: receiving 2 bytes of data",
                                    "warning: espcomm_send_command: can't allocate 2 bytes of data"}));

    // The next exchange allocates again.
    line.readAvailable(std::chrono::milliseconds(50));
    resetLoaderState();
    StdoutCapture quiet;
    ASSERT_EQ(serialport_connect(line.slavePath().c_str(), 9600), 1);
    line.write(response(1, 0x08, {0x00, 0x07}, 0x20120707));
    EXPECT_EQ(espcomm_send_command(RECEIVE_ONLY, nullptr, 0, 0), 0x20120707u);
    ASSERT_NE(espcomm_response_data, nullptr);
    EXPECT_EQ(espcomm_response_data[1], 0x07);
}

struct ChecksumCase {
    Bytes data;
    uint32_t checksum;
};

// The checksum starts at 0xEF and XORs in every byte: 0x61 gives 0x8E, 0x62 gives 0xEC, 0x63 gives
// 0x8F. Equal bytes cancel in pairs, so 1024 times 0xFF leaves 0xEF, while 1023 times leaves one
// over and gives 0x10.
TEST(XorChecksum, Table) {
    const ChecksumCase cases[] = {
        {{}, 0xEF},
        {{0x61, 0x62, 0x63}, 0x8F},
        {{0xEF}, 0x00},
        {{0xFF, 0xFF}, 0xEF},
        {kSyncPayload, 0xDD},
        {Bytes(1024, 0xFF), 0xEF},
        {Bytes(1023, 0xFF), 0x10},
    };
    for (const auto& c : cases) {
        // The length is passed in 16 bits, so a table entry must stay below 65536 bytes or it
        // would be cut.
        EXPECT_EQ(espcomm_xor_checksum(c.data.data(), static_cast<uint16_t>(c.data.size())), c.checksum)
            << c.data.size() << " bytes";
    }
}

}  // namespace
