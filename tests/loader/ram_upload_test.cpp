// RAM upload against the simulated device: the settings reader is loaded,
// started, and its reply read back; pieces, padding and finish words for
// other program sizes; and the failures of each request.
#include <gtest/gtest.h>

#include <algorithm>

#include "link/serialport.h"
#include "link/slip.h"
#include "loader/espcomm.h"
#include "loader/ram_upload.h"
#include "loader/session.h"
#include "loader/settings_reader_program.h"
#include "log_text.h"
#include "sim_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;
using Words = std::vector<uint32_t>;

// Adds one call to the simulator fixture: the uploader writes its progress and log to stdout, so a
// test can compare that text only if it is captured around the call.
class RamUpload : public SimLoaderTest {
protected:
    // Hands back the loader's own result, 1 or 0 in these tests. The text has to be taken while
    // `capture` is still in scope, and `out` is filled on failure as well.
    int upload(const Bytes& program, uint32_t load, uint32_t entry, std::string& out) {
        StdoutCapture capture;
        int result = espcomm_upload_mem_to_RAM(program.data(), static_cast<uint32_t>(program.size()), load, entry);
        out = capture.text();
        return result;
    }
};

TEST_F(RamUpload, SettingsReaderRunsAndSendsTheSector) {
    sim::Options options;
    options.settings_json = R"({"ssid":"home","channel":6})";
    startDevice(options);
    const Bytes program(SettingsReaderProgram, SettingsReaderProgram + SETTINGS_READER_PROGRAM_SIZE);
    std::string out;
    ASSERT_EQ(upload(program, SETTINGS_READER_LOAD_ADDRESS, SETTINGS_READER_ENTRY_ADDRESS, out), 1);

    auto requests = device->requests();
    // The 68 bytes fit in one piece of at most 1024, so the whole exchange is sync, begin, a
    // single data request and finish.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].command, LOADER_SYNC);

    EXPECT_EQ(requests[1].command, RAM_DOWNLOAD_BEGIN);
    EXPECT_EQ(payloadWords(requests[1].payload, 0, 4), (Words{68, 1, 68, 0x40100000}));
    // What the checksum covers differs by request: the 16 payload bytes for begin, just the
    // program bytes behind the 16-byte header for data, and a plain 0 for finish.
    EXPECT_EQ(requests[1].checksum, espcomm_xor_checksum(requests[1].payload.data(), 16));

    EXPECT_EQ(requests[2].command, RAM_DOWNLOAD_DATA);
    ASSERT_EQ(requests[2].payload.size(), 84u);
    EXPECT_EQ(payloadWords(requests[2].payload, 0, 4), (Words{68, 0, 0, 0}));
    EXPECT_EQ(Bytes(requests[2].payload.begin() + 16, requests[2].payload.end()), program);
    EXPECT_EQ(requests[2].checksum, espcomm_xor_checksum(program.data(), 68));

    EXPECT_EQ(requests[3].command, RAM_DOWNLOAD_FINISH);
    EXPECT_EQ(requests[3].payload.size(), 8u);
    // The first word is 0 when an entry address is given; with entry address 0 the load-only test
    // below expects 1 here.
    EXPECT_EQ(payloadWords(requests[3].payload, 0, 2), (Words{0, 0x40100018}));
    EXPECT_EQ(requests[3].checksum, 0u);

    EXPECT_EQ(splitLoaderOutput(out).progress, "Uploading 68 bytes to RAM at 0x40100000\n.\n");
    // The session has to outlive the upload, because the started program answers over the same
    // connection.
    EXPECT_EQ(espcomm_settings.session_open, 1);

    // The program's one frame follows on the same port.
    Bytes reply(SETTINGS_READER_REPLY_SIZE);
    int got;
    {
        StdoutCapture quiet;
        got = serialport_receive_unescaped(reply.data(), SETTINGS_READER_REPLY_SIZE);
    }
    ASSERT_EQ(got, SETTINGS_READER_REPLY_SIZE);
    const Bytes flash = device->flash();
    // Filling with 0xC0 first leaves the frame delimiter wherever the 1024 flash bytes copied to
    // index 1 do not reach, so one comparison checks framing and content together.
    Bytes expected(SETTINGS_READER_REPLY_SIZE, 0xC0);
    std::copy(flash.begin() + 0x3F9000, flash.begin() + 0x3F9000 + 1024, expected.begin() + 1);
    EXPECT_EQ(reply, expected);
    // Built from a pointer without a length, the string ends at the first zero byte, so this
    // comparison also needs a zero right behind the stored JSON.
    const std::string text(reinterpret_cast<const char*>(reply.data() + 1));
    EXPECT_EQ(text, R"({"ssid":"home","channel":6})");
    EXPECT_EQ(device->faultText(), "");
}

// A program size and the pieces it must be cut into, each as sent, padding included: 1027 bytes
// become 1024 and a rest of 3, padded to 4.
struct PieceCase {
    const char* name;
    size_t size;
    std::vector<uint32_t> pieces;  // data size word of each request
};

// GoogleTest finds this overload by the argument's type and prints the name in place of the
// struct's raw bytes.
void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.name; }

const PieceCase kPieceCases[] = {
    {"PaddedToFourBytes", 70, {72}},
    {"ExactMultipleOfFour", 68, {68}},
    {"TwoPieces", 1500, {1024, 476}},
    {"PaddedLastPiece", 1027, {1024, 4}},
    {"Empty", 0, {}},
};

class RamPieces : public RamUpload, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(RamPieces, PiecesArePaddedAndChecksummedOverTheirData) {
    const PieceCase& c = GetParam();
    startDevice();
    const Bytes program = patternImage(c.size, 9);
    std::string out;
    // Entry address 0: load only, the loader starts nothing.
    ASSERT_EQ(upload(program, 0x40100000, 0, out), 1);

    auto begin = requestsOf(RAM_DOWNLOAD_BEGIN);
    ASSERT_EQ(begin.size(), 1u);
    const uint32_t size = static_cast<uint32_t>(c.size);
    // Begin announces the size without padding: 70 in the first case, although its only piece
    // carries 72 bytes.
    EXPECT_EQ(payloadWords(begin[0].payload, 0, 4), (Words{size, 1, size, 0x40100000}));

    auto data = requestsOf(RAM_DOWNLOAD_DATA);
    ASSERT_EQ(data.size(), c.pieces.size());
    size_t offset = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        const uint32_t n = c.pieces[i];
        EXPECT_EQ(data[i].payload.size(), n + 16u) << i;
        EXPECT_EQ(payloadWords(data[i].payload, 0, 4), (Words{n, static_cast<uint32_t>(i), 0, 0})) << i;
        // `m` is the number of program bytes in this piece, `n` the number sent. For 1027 the
        // second round has offset 1024, m = 3 and n = 4, so one 0xFF is appended, and the checksum
        // covers it too.
        const size_t m = std::min<size_t>(c.size - offset, 1024);
        Bytes expected(program.begin() + static_cast<long>(offset), program.begin() + static_cast<long>(offset + m));
        expected.resize(n, 0xFF);
        EXPECT_EQ(Bytes(data[i].payload.begin() + 16, data[i].payload.end()), expected) << i;
        EXPECT_EQ(data[i].checksum, espcomm_xor_checksum(expected.data(), static_cast<uint16_t>(n))) << i;
        offset += m;
    }

    auto finish = requestsOf(RAM_DOWNLOAD_FINISH);
    ASSERT_EQ(finish.size(), 1u);
    EXPECT_EQ(payloadWords(finish[0].payload, 0, 2), (Words{1, 0}));
    EXPECT_EQ(finish[0].checksum, 0u);

    // One dot stands for one piece, so the empty program, which still sends begin and finish,
    // leaves an empty line.
    EXPECT_EQ(splitLoaderOutput(out).progress, "Uploading " + std::to_string(c.size) +
                                                   " bytes to RAM at 0x40100000\n" + std::string(c.pieces.size(), '.') +
                                                   "\n");
    EXPECT_EQ(device->ram(0x40100000, size), program);
    EXPECT_EQ(espcomm_bulk_transfer, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, RamPieces, ::testing::ValuesIn(kPieceCases),
                         [](const ::testing::TestParamInfo<PieceCase>& info) { return info.param.name; });

// A wrong echo on begin or data gives 0 and closes the session. On finish the warning is logged,
// yet the result stays 1 and the port stays open, as a started program needs it for its reply.
TEST_F(RamUpload, FailedRequestsCloseTheSessionButAFinishIsNotAwaited) {
    const struct {
        const char* name;
        int wrong_echo_on;  // sync (1), begin (2), data (3), finish (4)
        int result;
        Lines upper_tail;
        std::vector<uint8_t> commands;
        bool open_after;
    } cases[] = {
        {"begin", 2, 0,
         {"warning: espcomm_send_command: wrong direction/command: 0x01 0x06, expected 0x01 0x05",
          "warning: espcomm_send_command(RAM_DOWNLOAD_BEGIN) failed", "closing bootloader"},
         {LOADER_SYNC, RAM_DOWNLOAD_BEGIN},
         false},
        {"data", 3, 0,
         {"warning: espcomm_send_command: wrong direction/command: 0x01 0x08, expected 0x01 0x07",
          "warning: espcomm_send_command(RAM_DOWNLOAD_DATA) failed", "closing bootloader"},
         {LOADER_SYNC, RAM_DOWNLOAD_BEGIN, RAM_DOWNLOAD_DATA},
         false},
        {"finish", 4, 1,
         {"trying to connect", "warning: espcomm_send_command: wrong direction/command: 0x01 0x07, expected 0x01 0x06"},
         {LOADER_SYNC, RAM_DOWNLOAD_BEGIN, RAM_DOWNLOAD_DATA, RAM_DOWNLOAD_FINISH},
         true},
    };
    const Bytes program = patternImage(68, 2);
    for (const auto& c : cases) {
        // The loader keeps its state in globals such as `espcomm_settings`, so without a reset one
        // case would start from what the previous one left.
        resetLoaderState();
        sim::Options options;
        options.faults.wrong_echo_on = c.wrong_echo_on;
        startDevice(options);
        std::string out;
        EXPECT_EQ(upload(program, 0x40100000, 0, out), c.result) << c.name;
        const Lines upper = upperLevelLines(splitLoaderOutput(out).lines);
        EXPECT_EQ(lastLines(upper, c.upper_tail.size()), c.upper_tail) << c.name;
        EXPECT_EQ(commands(), c.commands) << c.name;
        EXPECT_EQ(espcomm_settings.session_open, c.open_after ? 1 : 0) << c.name;
        EXPECT_EQ(serialport_is_connected(), c.open_after ? 1 : 0) << c.name;
        EXPECT_EQ(espcomm_bulk_transfer, 0) << c.name;
    }
}

TEST_F(RamUpload, SessionThatDoesNotOpen) {
    {
        // Setting the port may log as well; its own capture keeps that out of the lines compared
        // below.
        StdoutCapture quiet;
        espcomm_set_port("/nonexistent/ttyR");
    }
    std::string out;
    EXPECT_EQ(upload(Bytes(68, 0), 0x40100000, 0x40100018, out), 0);
    EXPECT_EQ(splitLoaderOutput(out).lines,
              (Lines{"\tespcomm_upload_mem_to_RAM", "error: Failed to open /nonexistent/ttyR", "error: espcomm_open failed"}));
}

}  // namespace
