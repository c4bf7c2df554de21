// The raw update as the front ends run it, against the simulated device:
// both copies, the progress, the messages and the two "WRUN", the failure
// chains with their log lines, and the images refused before the port.
#include <gtest/gtest.h>

#include "link/serialport.h"
#include "loader/espcomm.h"
#include "loader/raw_update.h"
#include "loader/session.h"
#include "log_text.h"
#include "sim/protocol.h"
#include "sim_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;
using Words = std::vector<uint32_t>;

// Takes `a` by value, so the shared line tables stay as they are and calls can be nested to build
// longer chains.
Lines join(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Closing the session: the port drains and flushes on its way out.
const Lines kCloseLines = {"closing bootloader",
                           "\tflush start",
                           "\tsetting serial port timeouts to 1 ms",
                           "\t\tflushed 0 bytes",
                           "\tsetting serial port timeouts to 2000 ms",
                           "\tflush complete"};

// Copies `size` bytes out of a flash image. The range must lie inside `flash`, since the iterators
// are not checked.
Bytes flashAt(const Bytes& flash, uint32_t offset, size_t size) {
    return Bytes(flash.begin() + offset, flash.begin() + offset + static_cast<long>(size));
}

// Runs the update as a front end would and keeps its log for comparison; the failure chains below
// build on the same fixture.
class RawUpdate : public SimLoaderTest {
protected:
    // The result, the front end's records and the captured text are three separate outputs, so a
    // test can check what the caller, the user and the log were each told.
    RawUpdateResult run(const std::string& port, const std::string& path, RecordingFrontEnd& front_end,
                        std::string& out) {
        StdoutCapture capture;
        RawUpdateResult result = run_raw_update(port, path, front_end);
        out = capture.text();
        return result;
    }
};

// Whatever lies outside the sectors from `offset` that hold `size` bytes.
void expectKept(const Bytes& flash, const Bytes& old, uint32_t offset, size_t size, uint32_t offset2) {
    // Flash is erased in whole sectors of 4096 bytes, so the size is rounded up: 300000 bytes take
    // 74 sectors, or 303104 bytes. The bytes between the image's end and that limit may change.
    const size_t sectors_bytes = (size + 4095) / 4096 * 4096;
    size_t changed = 0;
    for (size_t a = 0; a < flash.size(); ++a) {
        const bool erased = (a >= offset && a < offset + sectors_bytes) || (a >= offset2 && a < offset2 + sectors_bytes);
        // Counting the differences gives one failure with a total, where an expectation per byte
        // could print millions of lines.
        if (!erased && flash[a] != old[a]) ++changed;
    }
    EXPECT_EQ(changed, 0u) << "bytes changed outside the image's sectors";
}

// The complete successful run: flash contents, requests, order of events, log and front end calls
// are checked for one image of 300000 bytes, which is 293 blocks of 1024 with the last one partly
// filled.
TEST_F(RawUpdate, ImageLandsTwiceAndTheModuleIsToldToRunTwice) {
    startDevice();
    // The module holds an older firmware and data everywhere.
    const Bytes old_flash = patternImage(sim::kFlashSize, 99);
    // Old data in the whole flash makes a missing erase visible, and so is a write outside the two
    // copies; on an empty flash neither could be told from correct behaviour.
    ASSERT_TRUE(device->writeFlash(0, old_flash));
    const Bytes image = patternImage(300000, 11);
    TempFile file(image, "firmware.bin");
    RecordingFrontEnd front_end;
    // Stays -1 if no message arrives, which the comparison with 1 below would then report.
    int wrun_at_message = -1;
    front_end.onMessage = [&](const std::string&) {
        // The simulated device may take in the command later than the tool sends it, so the
        // callback waits up to 2 seconds before it counts. A count of 1 shows that the first
        // "WRUN" precedes the message and the second had not yet been seen.
        device->waitUntil([&] { return device->countDeviceCommand("WRUN") >= 1; }, std::chrono::seconds(2));
        wrun_at_message = device->countDeviceCommand("WRUN");
    };
    std::string out;
    EXPECT_EQ(run(device->slavePath(), file.path(), front_end, out), RawUpdateResult::Success);

    EXPECT_EQ(front_end.messages, Lines{"Прошивка завершена успешно"});
    EXPECT_EQ(wrun_at_message, 1);
    // The second "WRUN" may still be on its way when the run returns, hence another wait instead
    // of a plain count.
    EXPECT_TRUE(device->waitUntil([&] { return device->countDeviceCommand("WRUN") == 2; }, std::chrono::seconds(2)));

    const Bytes flash = device->flash();
    EXPECT_EQ(flashAt(flash, 0x001000, image.size()), image);
    EXPECT_EQ(flashAt(flash, 0x101000, image.size()), image);
    // The rest of the image's last sector is erased, everything else kept.
    EXPECT_EQ(flashAt(flash, 0x001000 + 300000, 74 * 4096 - 300000), Bytes(74 * 4096 - 300000, 0xFF));
    EXPECT_EQ(flashAt(flash, 0x101000 + 300000, 74 * 4096 - 300000), Bytes(74 * 4096 - 300000, 0xFF));
    expectKept(flash, old_flash, 0x001000, image.size(), 0x101000);

    auto begins = requestsOf(FLASH_DOWNLOAD_BEGIN);
    ASSERT_EQ(begins.size(), 2u);
    // The begin request asks for 59 sectors although the image takes 74: the 15 head sectors from
    // the log are subtracted. The block count is 300000 / 1024 rounded up, 293, and the second
    // copy differs only in its address.
    EXPECT_EQ(payloadWords(begins[0].payload, 0, 4), (Words{59 * 4096, 293, 1024, 0x001000}));
    EXPECT_EQ(payloadWords(begins[1].payload, 0, 4), (Words{59 * 4096, 293, 1024, 0x101000}));
    // One synchronisation for both copies, the blocks in order, no finish.
    const Bytes cmds = commands();
    Bytes expected_cmds{LOADER_SYNC, FLASH_DOWNLOAD_BEGIN};
    expected_cmds.insert(expected_cmds.end(), 293, FLASH_DOWNLOAD_DATA);
    expected_cmds.push_back(FLASH_DOWNLOAD_BEGIN);
    expected_cmds.insert(expected_cmds.end(), 293, FLASH_DOWNLOAD_DATA);
    EXPECT_EQ(cmds, expected_cmds);
    auto data = requestsOf(FLASH_DOWNLOAD_DATA);
    // The offset is in bytes, so 4 selects the second word, the block's sequence number. It
    // restarts with the second copy: request 293 in the list carries 0 again.
    for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(payloadWords(data[i].payload, 4, 1), Words{uint32_t(i % 293)});

    // Both "WRUN" come after the last block.
    std::string tail;
    // Turns the event list into one string, so that order and number are checked together: L is a
    // loader request, R a "WRUN", W another command to the device. Expected are one W, 589
    // requests (sync, two begins, twice 293 blocks) and then both R.
    for (const auto& e : device->events()) {
        if (e.kind == sim::Event::LoaderRequest) tail += 'L';
        if (e.kind == sim::Event::DeviceCommand) tail += e.text == "WRUN" ? 'R' : 'W';
    }
    EXPECT_EQ(tail, "W" + std::string(1 + 1 + 293 + 1 + 293, 'L') + "RR");

    // A row holds 80 dots, one for each block, and the percentage is cut, not rounded: 80 of 293
    // is 27.3, 240 of 293 is 81.9 and shows as 81. The last row has the remaining 53 dots, and its
    // spaces bring the bracket to the same column as above.
    const std::string progress = std::string(80, '.') + " [ 27% ]\n" + std::string(80, '.') + " [ 54% ]\n" +
                                 std::string(80, '.') + " [ 81% ]\n" + std::string(53, '.') + std::string(26, ' ') +
                                 "  [ 100% ]\n";
    LoaderOutput log = splitLoaderOutput(out);
    EXPECT_EQ(log.progress, "Uploading 300000 bytes from " + file.path() + " to flash at 0x00001000\n" + progress +
                                "Uploading 300000 bytes from " + file.path() + " to flash at 0x00101000\n" + progress);
    // A single opening and a single closing line show that both copies share one session. The size
    // 0x0493e0 is 300000, and the first sector indexes are the addresses divided by 4096: 1 and
    // 257.
    EXPECT_EQ(upperLevelLines(log.lines),
              (Lines{"opening bootloader", "resetting board", "trying to connect", "size: 0493e0 address: 001000",
                     "first_sector_index: 1", "total_sector_count: 74", "head_sector_count: 15",
                     "size: 0493e0 address: 101000", "first_sector_index: 257", "total_sector_count: 74",
                     "head_sector_count: 15", "closing bootloader"}));
    const std::string port = device->slavePath();
    const Lines loader_lines = withoutLineSetup(log.lines);
    ASSERT_GE(loader_lines.size(), 7u);
    EXPECT_EQ(Lines(loader_lines.begin(), loader_lines.begin() + 7),
              (Lines{"\tsetting port from " + port + " to " + port, "\tsetting baudrate from 9600 to 9600",
                     "\tsetting chip to esp8266", "\tsetting address from 0x00000000 to 0x00001000",
                     "\tespcomm_upload_file", "\tespcomm_upload_mem", "\tsetting serial port timeouts to 2000 ms"}));
    // Seven lines: the reset, then the six of `kCloseLines`. The reset is logged before the port
    // is drained and closed.
    EXPECT_EQ(lastLines(log.lines, 7), join({"\tespcomm_reset"}, kCloseLines));

    // The maximum is the number of blocks in both copies less one, 2 * 293 - 1 = 585, while one
    // step is made for each of the 586 blocks. The position is expected back at 0 when the run is
    // over.
    EXPECT_EQ(front_end.maximums, (std::vector<int>{585, 585}));
    EXPECT_EQ(front_end.steps, 586);
    EXPECT_EQ(front_end.pumps, 586);
    EXPECT_EQ(front_end.position, 0);
    EXPECT_EQ(espcomm_settings.session_open, 0);
    EXPECT_EQ(serialport_is_connected(), 0);
    // The loader's address setting is left at the second copy after the run.
    EXPECT_EQ(espcomm_settings.address, 0x101000u);
}

// A fault for the simulated device and what must follow from it: the end of the log, the result,
// the user's message, the exact requests, and whether the first copy is complete in flash.
struct ChainCase {
    const char* name;
    sim::Faults faults;
    Lines tail;  // the last lines of the log
    RawUpdateResult result;
    const char* message;
    Bytes commands;
    bool first_copy_landed;
};

// Lets GoogleTest name the case in its output, since it has no useful way of its own to print this
// struct.
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

// Counts blocks from 0: with 1 the second data request is refused, and the user's message speaks
// of block 2 of 3.
sim::Faults errorOnBlock(int n) {
    sim::Faults f;
    f.error_on_block = n;
    return f;
}
// Counts requests from 1 with the sync included, unlike `errorOnBlock`: 2 leaves the first begin
// without an answer.
sim::Faults dropResponse(int k) {
    sim::Faults f;
    f.drop_response = k;
    return f;
}
// Uses the same numbering as `dropResponse`: 4 is the second block of the first copy, and 6 the
// second begin of an image of three blocks.
sim::Faults wrongEchoOn(int k) {
    sim::Faults f;
    f.wrong_echo_on = k;
    return f;
}

// After a failed block the loader still sends a finish request and reads its answer. These lines
// therefore stand between the block's warning and the closing of the session; a failed begin has
// no such part.
const Lines kFinishAfterFailedBlock = {"\t\tespcomm_send_command: sending command header",
                                       "\t\tespcomm_send_command: sending command payload",
                                       "\t\tespcomm_send_command: receiving 2 bytes of data",
                                       "\t\tespcomm_send_command: received 2 bytes: ",
                                       "\t\t0x00 ",
                                       "\t\t0x00 ",
                                       "\t\tespcomm_send_command: response 0x00C0FFEE"};
// Begin makes the module erase flash before it answers, so the timeout goes up to 30000 ms for
// this one reply and back to 2000 ms afterwards, also when the reply is wrong or missing.
const Lines kBeginSent = {"\tespcomm_send_command: sending command header",
                          "\tespcomm_send_command: sending command payload",
                          "\tsetting serial port timeouts to 30000 ms"};
// Built from `kBeginSent`, so it must stay below it: objects in one source file are initialised
// from top to bottom, and an earlier place would copy a table that is not yet constructed. The
// same holds for `kUploadFailed` and `kChains`.
const Lines kWrongBeginEcho = join(kBeginSent, {"\tsetting serial port timeouts to 2000 ms",
                                                "\tespcomm_send_command: receiving 2 bytes of data",
                                                "\t\tespcomm_send_command: received 2 bytes: ", "\t\t0x00 ",
                                                "\t\t0x00 ",
                                                "warning: espcomm_send_command: wrong direction/command: 0x01 0x03, "
                                                "expected 0x01 0x02",
                                                "warning: espcomm_send_command(FLASH_DOWNLOAD_BEGIN) failed"});
// The session is asked to close twice. The first call drains the port and logs it; the second,
// after the error line, logs only its opening line, so no flush lines follow it.
const Lines kUploadFailed = join(kCloseLines, {"error: espcomm_upload_mem failed", "closing bootloader"});

// Image of 3 blocks: requests are sync (1), begin (2), blocks (3 to 5),
// second begin (6), its blocks (7 to 9).
const ChainCase kChains[] = {
    {"ErrorFlagOnBlock", errorOnBlock(1),
     join(join({"\t\tespcomm_send_command: sending command header", "\t\tespcomm_send_command: sending command payload",
                "\t\tespcomm_send_command: receiving 2 bytes of data",
                "error: espcomm_send_command: received ERROR flag ERR=08",
                "warning: espcomm_send_command(FLASH_DOWNLOAD_DATA) failed"},
               kFinishAfterFailedBlock),
          kUploadFailed),
     RawUpdateResult::FirstCopyFailed, "Ошибка при прошивке 0\nМодуль Wi-Fi отказался записать блок 2 из 3 первой копии. Повторите прошивку; если отказ повторяется, флеш-память модуля неисправна.",
     {LOADER_SYNC, FLASH_DOWNLOAD_BEGIN, FLASH_DOWNLOAD_DATA, FLASH_DOWNLOAD_DATA, FLASH_DOWNLOAD_FINISH}, false},
    {"WrongEchoOnBlock", wrongEchoOn(4),
     join(join({"\t\tespcomm_send_command: sending command header", "\t\tespcomm_send_command: sending command payload",
                "\t\tespcomm_send_command: receiving 2 bytes of data", "\t\tespcomm_send_command: received 2 bytes: ",
                "\t\t0x00 ", "\t\t0x00 ",
                "warning: espcomm_send_command: wrong direction/command: 0x01 0x04, expected 0x01 0x03",
                "warning: espcomm_send_command(FLASH_DOWNLOAD_DATA) failed"},
               kFinishAfterFailedBlock),
          kUploadFailed),
     RawUpdateResult::FirstCopyFailed,
     "Ошибка при прошивке 0\nОтвет модуля Wi-Fi искажён на блоке 2 из 3 первой копии: помехи на линии. Проверьте "
     "кабель USB и повторите.",
     {LOADER_SYNC, FLASH_DOWNLOAD_BEGIN, FLASH_DOWNLOAD_DATA, FLASH_DOWNLOAD_DATA, FLASH_DOWNLOAD_FINISH}, false},
    {"NoAnswerToBegin", dropResponse(2),
     join(join(kBeginSent,
               {"\tread 0, requested 1", "\tsetting serial port timeouts to 2000 ms",
                "warning: espcomm_send_command: didn't receive command response",
                "warning: espcomm_send_command(FLASH_DOWNLOAD_BEGIN) failed"}),
          kUploadFailed),
     RawUpdateResult::FirstCopyFailed, "Ошибка при прошивке 0\nМодуль Wi-Fi перестал отвечать при стирании флеш-памяти под первую копию. Проверьте кабель USB и питание устройства и повторите прошивку.",
     {LOADER_SYNC, FLASH_DOWNLOAD_BEGIN}, false},
    {"WrongEchoOnBegin", wrongEchoOn(2), join(kWrongBeginEcho, kUploadFailed), RawUpdateResult::FirstCopyFailed,
     "Ошибка при прошивке 0\nОтвет модуля Wi-Fi искажён при стирании флеш-памяти под первую копию: помехи на линии. "
     "Проверьте кабель USB и повторите.",
     {LOADER_SYNC, FLASH_DOWNLOAD_BEGIN}, false},
    {"WrongEchoOnSecondBegin", wrongEchoOn(6), join(kWrongBeginEcho, kUploadFailed), RawUpdateResult::SecondCopyFailed,
     "Ошибка при прошивке 1\nОтвет модуля Wi-Fi искажён при стирании флеш-памяти под вторую копию: помехи на линии. "
     "Проверьте кабель USB и повторите.",
     {LOADER_SYNC, FLASH_DOWNLOAD_BEGIN, FLASH_DOWNLOAD_DATA, FLASH_DOWNLOAD_DATA, FLASH_DOWNLOAD_DATA,
      FLASH_DOWNLOAD_BEGIN},
     true},
};

// Joins the `run` helper with the table's parameter, so each chain is a test of its own with a
// fresh fixture.
class FailureChain : public RawUpdate, public ::testing::WithParamInterface<ChainCase> {};

// Whatever the fault, the run has to end the same way: one message, a closed session and port, no
// "WRUN", and nothing written for the second copy. Only the log's end and the requests differ by
// case.
TEST_P(FailureChain, LogsItsChainClosesAndStops) {
    const ChainCase& c = GetParam();
    sim::Options options;
    options.faults = c.faults;
    startDevice(options);
    // 3000 bytes make three blocks, the number on which the request numbers in the table and the
    // "из 3" in the messages depend.
    const Bytes image = patternImage(3000, 5);
    TempFile file(image, "firmware.bin");
    RecordingFrontEnd front_end;
    std::string out;
    EXPECT_EQ(run(device->slavePath(), file.path(), front_end, out), c.result);

    EXPECT_EQ(front_end.messages, Lines{c.message});
    LoaderOutput log = splitLoaderOutput(out);
    // Only the end of the log is compared; the lines before the fault are those of an ordinary
    // start.
    EXPECT_EQ(lastLines(log.lines, c.tail.size()), c.tail);
    EXPECT_EQ(commands(), c.commands);
    EXPECT_EQ(espcomm_settings.session_open, 0);
    EXPECT_EQ(serialport_is_connected(), 0);
    EXPECT_EQ(espcomm_bulk_transfer, 0);
    // The module must not be told to run after a failure, even when the first copy is complete.
    EXPECT_EQ(device->countDeviceCommand("WRUN"), 0);

    const Bytes flash = device->flash();
    // Compared to a bool so that a mismatch does not print the whole image. It is true just for
    // the fault on the second begin, when the first copy has already been written.
    EXPECT_EQ(flashAt(flash, 0x001000, image.size()) == image, c.first_copy_landed);
    // The second copy's region is never written after a failure.
    EXPECT_EQ(flashAt(flash, 0x101000, 3 * 1024), Bytes(3 * 1024, 0xFF));

    // Only the chains that fail on a block send a finish; for those that fail on a begin the list
    // is empty and the check is skipped.
    auto finish = requestsOf(FLASH_DOWNLOAD_FINISH);
    if (!finish.empty()) {
        // The finish carries the failed block's size word and its checksum.
        auto data = requestsOf(FLASH_DOWNLOAD_DATA);
        // The word is little-endian: 00 04 00 00 is 0x400, the 1024 bytes of a full block.
        EXPECT_EQ(finish[0].payload, (Bytes{0x00, 0x04, 0x00, 0x00}));
        EXPECT_EQ(finish[0].checksum, data.back().checksum);
    }
}

// The case names become part of the test names, so they must be unique and consist of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, FailureChain, ::testing::ValuesIn(kChains),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

// The copies start at 0x001000 and 0x101000, 0x100000 bytes apart, so a larger image would run
// from the first copy into the second. The table tests both sides of that limit as well as sizes 0
// and 1.
TEST_F(RawUpdate, ImagesThatCannotBeWrittenTwiceAreRefusedBeforeThePort) {
    startDevice();
    // The user's text has two parts, the failed step and, on the next line, the cause with advice;
    // here the cause names the port.
    const std::string kNoPort = std::string(kRawUpdateFirstFailed) +
                                "\nПорт /nonexistent/ttyZ не найден: устройство не подключено. Подключите устройство "
                                "и выберите его порт заново.";
    const struct {
        size_t size;
        bool port_works;
        RawUpdateResult result;
        std::string message;
        std::string first_line;  // "{path}" stands for the image's path
    } cases[] = {
        {0, true, RawUpdateResult::Refused, kRawImageEmpty, "error: image {path} is empty"},
        {0x100001, true, RawUpdateResult::Refused, kRawImageTooLarge,
         "error: image {path} has 1048577 bytes, more than 0x100000"},
        {0x200000, true, RawUpdateResult::Refused, kRawImageTooLarge,
         "error: image {path} has 2097152 bytes, more than 0x100000"},
        // Accepted sizes go on to the port, here one that does not open: the
        // user is told why on the next line.
        {0x100000, false, RawUpdateResult::FirstCopyFailed, kNoPort, "\tsetting port from "},
        {1, false, RawUpdateResult::FirstCopyFailed, kNoPort, "\tsetting port from "},
    };
    // Refused images get a port that works, so silence on the line is due to the check of the
    // image. Accepted ones get a path that cannot be opened, which shows that they passed the
    // check without writing a megabyte.
    for (const auto& c : cases) {
        TempFile file(Bytes(c.size, 0x42), "image.bin");
        RecordingFrontEnd front_end;
        std::string out;
        RawUpdateResult result =
            run(c.port_works ? device->slavePath() : "/nonexistent/ttyZ", file.path(), front_end, out);
        EXPECT_EQ(result, c.result) << c.size;
        EXPECT_EQ(front_end.messages, Lines{c.message}) << c.size;
        std::string first = c.first_line;
        // The temporary file's path is known only now, so the six characters of the placeholder
        // are replaced here. The lines about the port have no placeholder and stay unchanged.
        if (auto at = first.find("{path}"); at != std::string::npos) first.replace(at, 6, file.path());
        Lines lines = splitLoaderOutput(out).lines;
        ASSERT_FALSE(lines.empty());
        // Only the beginning is compared, because the line about the port goes on with the old and
        // new port names.
        EXPECT_EQ(lines[0].substr(0, first.size()), first) << c.size;
        // A refusal logs its error and nothing else; one more line would mean that the loader had
        // begun to set up the port.
        if (c.result == RawUpdateResult::Refused) {
            EXPECT_EQ(lines.size(), 1u) << c.size;
        }
        EXPECT_EQ(front_end.steps, 0);
    }
    // Checked once after the loop, so it covers the refused images together: not a byte reached
    // the device.
    EXPECT_TRUE(device->received().empty());
}

// A file that cannot be found counts as a failed first copy, not as a refusal, and the message has
// no second line with a cause. No session was opened, so the closing line comes without the flush
// lines.
TEST_F(RawUpdate, MissingImageFailsTheFirstCopyWithoutPortTraffic) {
    startDevice();
    RecordingFrontEnd front_end;
    std::string out;
    EXPECT_EQ(run(device->slavePath(), "/nonexistent/firmware.bin", front_end, out), RawUpdateResult::FirstCopyFailed);
    EXPECT_EQ(front_end.messages, Lines{"Ошибка при прошивке 0"});
    EXPECT_EQ(lastLines(splitLoaderOutput(out).lines, 3),
              (Lines{"\tespcomm_upload_file", "error: stat /nonexistent/firmware.bin failed: No such file or directory", "closing bootloader"}));
    EXPECT_TRUE(device->received().empty());
}

// The image is read once: a file that changes and grows past the limit
// while the first copy is written changes neither copy.
TEST_F(RawUpdate, BothCopiesAreTheBytesThatWereChecked) {
    // The flash is left as the simulator provides it, since only the two copies' contents matter
    // in this test.
    startDevice();
    const Bytes image = patternImage(5000, 21);
    TempFile file(image, "firmware.bin");
    // Replaces the image file from inside the update: the front end is stepped as blocks are
    // written, which gives a fixed moment after the image was read and before the second copy
    // begins.
    struct GrowingFile : RecordingFrontEnd {
        std::string path;
        void step() override {
            RecordingFrontEnd::step();
            // The base class has already counted this step, so 1 means the first one; later steps
            // leave the file alone.
            if (steps != 1) return;
            // Mode "wb" empties the file before writing, so nothing of the checked image remains
            // on disk, and a second reading would give 0x5A bytes and a size over the limit.
            std::FILE* f = std::fopen(path.c_str(), "wb");
            const Bytes other(kRawImageMaxSize + 4096, 0x5A);
            std::fwrite(other.data(), 1, other.size(), f);
            std::fclose(f);
        }
    } front_end;
    front_end.path = file.path();
    std::string out;
    EXPECT_EQ(run(device->slavePath(), file.path(), front_end, out), RawUpdateResult::Success);
    EXPECT_EQ(front_end.messages, Lines{kRawUpdateSucceeded});
    const Bytes flash = device->flash();
    EXPECT_EQ(flashAt(flash, 0x001000, image.size()), image);
    EXPECT_EQ(flashAt(flash, 0x101000, image.size()), image);
    const auto begins = requestsOf(FLASH_DOWNLOAD_BEGIN);
    ASSERT_EQ(begins.size(), 2u);
    // The second word is the block count: 5000 / 1024 rounded up is 5. A count taken from the
    // replaced file would be larger.
    EXPECT_EQ(payloadWords(begins[1].payload, 4, 1), (Words{5}));  // five blocks again
}

}  // namespace
