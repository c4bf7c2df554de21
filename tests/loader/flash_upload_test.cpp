// Flash upload against the simulated device: the erase computation as the
// begin requests carry it, the data requests, the progress text, and the
// failures of the file and of the begin request.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <tuple>

#include "link/serialport.h"
#include "loader/espcomm.h"
#include "loader/flash_upload.h"
#include "loader/progress.h"
#include "loader/session.h"
#include "log_text.h"
#include "sim/protocol.h"
#include "sim/rom_loader.h"
#include "sim_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;
using Words = std::vector<uint32_t>;

// The lines of the erase computation: without those of the exchange itself.
Lines computationLines(const Lines& lines) {
    Lines out;
    for (const auto& line : lines) {
        // rfind with position 0 tests for a prefix. Lines of the computation with a single tab,
        // such as the erase size, match none of the three and stay.
        if (line.rfind("\tespcomm_send_command", 0) == 0 || line.rfind("\t\t", 0) == 0 ||
            line.rfind("\tsetting serial port", 0) == 0)
            continue;
        out.push_back(line);
    }
    return out;
}

struct EraseCase {
    const char* name;
    const char* chip;
    uint32_t size;
    uint32_t offset;
    Lines log;
    // The number of bytes announced in the begin request, which is not what gets erased: FirstCopy
    // announces 59 sectors and 74 are erased.
    uint32_t erase_size;
    uint32_t blocks;
    uint32_t sectors_erased;  // by the module's ROM, from the sector of the offset
};

void PrintTo(const EraseCase& c, std::ostream* os) { *os << c.name; }

// FirstCopy traced: 300000 bytes need 74 sectors, and from sector 1 there are 15 left in the
// 16-sector block. The ROM erases those 15 on top of what is announced, so 74 - 15 = 59 is sent.
// Where the total is below twice the head, half of it rounded up is sent and the ROM doubles it:
// 16 gives 8 and erases 16, but 15 also gives 8 and erases 16, and a single sector erases 2. Esp32
// sends the plain size, so 74 + 15 = 89 sectors go.
const EraseCase kEraseCases[] = {
    {"OneByte", "esp8266", 1, 0x1000,
     {"size: 000001 address: 001000", "first_sector_index: 1", "total_sector_count: 1", "head_sector_count: 1",
      "\tadjusted_sector_count: 1", "\terase_size: 001000"},
     1 * 4096, 1, 2},
    {"OneByteSecondCopy", "esp8266", 1, 0x101000,
     {"size: 000001 address: 101000", "first_sector_index: 257", "total_sector_count: 1", "head_sector_count: 1",
      "\tadjusted_sector_count: 1", "\terase_size: 001000"},
     1 * 4096, 1, 2},
    {"WholeBlockAtZero", "esp8266", 65536, 0,
     {"size: 010000 address: 000000", "first_sector_index: 0", "total_sector_count: 16", "head_sector_count: 16",
      "\tadjusted_sector_count: 8", "\terase_size: 008000"},
     8 * 4096, 64, 16},
    {"WholeBlockFromTheSecondSector", "esp8266", 65536, 0x1000,
     {"size: 010000 address: 001000", "first_sector_index: 1", "total_sector_count: 16", "head_sector_count: 15",
      "\tadjusted_sector_count: 8", "\terase_size: 008000"},
     8 * 4096, 64, 16},
    {"RestOfFirstBlock", "esp8266", 61440, 0x1000,
     {"size: 00f000 address: 001000", "first_sector_index: 1", "total_sector_count: 15", "head_sector_count: 15",
      "\tadjusted_sector_count: 8", "\terase_size: 008000"},
     8 * 4096, 60, 16},
    {"RestOfFirstBlockSecondCopy", "esp8266", 61440, 0x101000,
     {"size: 00f000 address: 101000", "first_sector_index: 257", "total_sector_count: 15", "head_sector_count: 15",
      "\tadjusted_sector_count: 8", "\terase_size: 008000"},
     8 * 4096, 60, 16},
    {"FirstCopy", "esp8266", 300000, 0x1000,
     {"size: 0493e0 address: 001000", "first_sector_index: 1", "total_sector_count: 74", "head_sector_count: 15",
      "\tadjusted_sector_count: 59", "\terase_size: 03b000"},
     59 * 4096, 293, 74},
    {"SecondCopy", "esp8266", 300000, 0x101000,
     {"size: 0493e0 address: 101000", "first_sector_index: 257", "total_sector_count: 74", "head_sector_count: 15",
      "\tadjusted_sector_count: 59", "\terase_size: 03b000"},
     59 * 4096, 293, 74},
    {"HalfMegabyte", "esp8266", 524288, 0x1000,
     {"size: 080000 address: 001000", "first_sector_index: 1", "total_sector_count: 128", "head_sector_count: 15",
      "\tadjusted_sector_count: 113", "\terase_size: 071000"},
     113 * 4096, 512, 128},
    {"HalfMegabyteSecondCopy", "esp8266", 524288, 0x101000,
     {"size: 080000 address: 101000", "first_sector_index: 257", "total_sector_count: 128", "head_sector_count: 15",
      "\tadjusted_sector_count: 113", "\terase_size: 071000"},
     113 * 4096, 512, 128},
    {"Megabyte", "esp8266", 0x100000, 0x1000,
     {"size: 100000 address: 001000", "first_sector_index: 1", "total_sector_count: 256", "head_sector_count: 15",
      "\tadjusted_sector_count: 241", "\terase_size: 0f1000"},
     241 * 4096, 1024, 256},
    {"MegabyteSecondCopy", "esp8266", 0x100000, 0x101000,
     {"size: 100000 address: 101000", "first_sector_index: 257", "total_sector_count: 256", "head_sector_count: 15",
      "\tadjusted_sector_count: 241", "\terase_size: 0f1000"},
     241 * 4096, 1024, 256},
    {"Empty", "esp8266", 0, 0x1000,
     {"size: 000000 address: 001000", "first_sector_index: 1", "total_sector_count: 0", "head_sector_count: 0",
      "\tadjusted_sector_count: 0", "\terase_size: 000000"},
     0, 0, 0},
    // The module is an ESP8266: its ROM takes the plain size of the other
    // chip's variant with its miscount and erases 15 sectors past the image.
    {"Esp32ErasesTheImageSize", "esp32", 300000, 0x1000,
     {"size: 0493e0 address: 001000", "\tespcomm_set_flash_params: 0 1000000 10000 1000 100 ffff",
      "\terase_size: 0493e0"},
     0x493E0, 293, 89},
};

// The simulator fixture is already a test class, so the parameter comes from the interface class
// rather than from TestWithParam, which would bring in a second test base.
class EraseSize : public SimLoaderTest, public ::testing::WithParamInterface<EraseCase> {};

// The flash starts programmed (0x00), so every erased byte shows. The ROM's
// miscount is made up for: the image's sectors end erased and nothing more,
// except where the image has an odd number of sectors that lie within twice
// the head of its 64 KiB block: no announced size makes the ROM erase exactly
// that, and one sector more is the least it can be made to erase.
TEST_P(EraseSize, BeginRequestErasesWhatTheFormulaGives) {
    const EraseCase& c = GetParam();
    sim::Options options;
    options.fill_flash = 0x00;
    startDevice(options);
    {
        StdoutCapture quiet;
        // The session is opened beforehand, so that the lines of resetting and syncing stay out of
        // the compared log.
        ASSERT_EQ(espcomm_open(), 1);
        ASSERT_EQ(espcomm_set_chip(c.chip), 1);
    }
    uint32_t result;
    std::string out;
    // Only the begin request is sent, with no data after it, so the erased sectors still read 0xFF
    // when the flash is examined.
    std::tie(result, out) = capturedStdout([&] { return espcomm_flash_begin(c.size, c.offset); });
    EXPECT_EQ(result, sim::kResponseValue);
    EXPECT_EQ(computationLines(splitLoaderOutput(out).lines), c.log);

    auto requests = device->requests();
    ASSERT_FALSE(requests.empty());
    const sim::Request& begin = requests.back();
    EXPECT_EQ(begin.command, FLASH_DOWNLOAD_BEGIN);
    // For FirstCopy the four words are 0x3B000, 293, 1024 and 0x1000.
    EXPECT_EQ(payloadWords(begin.payload, 0, 4), (Words{c.erase_size, c.blocks, 1024, c.offset}));
    EXPECT_EQ(begin.checksum, espcomm_xor_checksum(begin.payload.data(), 16));
    if (std::string(c.chip) == "esp32") {
        ASSERT_GE(requests.size(), 2u);
        // The flash parameters must come directly before the begin request, which is the last one
        // received.
        const sim::Request& params = requests[requests.size() - 2];
        EXPECT_EQ(params.command, SET_FLASH_PARAMS);
        EXPECT_EQ(payloadWords(params.payload, 0, 6), (Words{0, 0x1000000, 0x10000, 0x1000, 0x100, 0xFFFF}));
    }

    const Bytes flash = device->flash();
    // The start is rounded down to a sector. FirstCopy runs from 0x1000 over 74 sectors to
    // 0x4B000.
    const uint32_t erased_from = c.offset / 4096 * 4096, erased_to = erased_from + c.sectors_erased * 4096;
    // The three counts together cover the whole flash, so one sector erased too many on either
    // side fails, as does one left out. With an empty image the middle range is empty and the rest
    // must be untouched.
    EXPECT_EQ(std::count(flash.begin(), flash.begin() + erased_from, 0x00), erased_from);
    EXPECT_EQ(std::count(flash.begin() + erased_from, flash.begin() + erased_to, 0xFF), erased_to - erased_from);
    EXPECT_EQ(std::count(flash.begin() + erased_to, flash.end(), 0x00), flash.size() - erased_to);
}

INSTANTIATE_TEST_SUITE_P(Table, EraseSize, ::testing::ValuesIn(kEraseCases),
                         [](const ::testing::TestParamInfo<EraseCase>& info) { return info.param.name; });

// The normal update's first copy, whatever its size up to the room between
// the copies: the begin the upload sends erases nothing of the second copy
// at 0x101000, which holds the last good image until it is written itself.
TEST(EraseLayout, TheFirstCopyNeverErasesTheSecond) {
    // These sizes all need 256 sectors, the most that fits: from sector 1 they end at 257 * 4096 =
    // 0x101000, exactly where the second copy starts.
    std::vector<uint32_t> sizes = {0xFF001, 0xFFFFF, 0x100000};
    // The step is 1024 up to 0x20000 and 4093 after that. 4093 is no multiple of the sector size,
    // so the end of the image moves through different places within a sector.
    for (uint32_t size = 1; size < 0x100000; size += size < 0x20000 ? 1024 : 4093) sizes.push_back(size);
    for (const uint32_t size : sizes) {
        // Feeds the computed size into the simulator's model of the ROM erase; no device or port
        // is needed.
        const sim::SectorRange erased = sim::romEraseSectors(0x1000, espcomm_erase_layout(size, 0x1000).erase_size);
        ASSERT_EQ(erased.first, 1u) << size;
        // The other side of the rule: erasing too little would leave old data under the end of the
        // image.
        ASSERT_GE(erased.count * 4096, size) << size;
        ASSERT_LE((erased.first + erased.count) * 4096, 0x101000u) << size;
    }
}

// Keeps the last maximum and counts the calls, so the test can compare them with the number of
// blocks.
class CountingProgress : public LoaderProgress {
public:
    void setMaximum(int value) override { maximum = value; }
    void setPosition(int) override {}
    void step() override { ++steps; }
    void pump() override { ++pumps; }
    // Starts at -1, so that a maximum never set differs from one set to 0, which two of the cases
    // expect.
    int maximum = -1;
    int steps = 0;
    int pumps = 0;
};

struct ProgressCase {
    const char* name;
    uint32_t size;
    std::string progress;  // after the "Uploading" line
    // Twice the number of full blocks, without a partial one: 80 * 1024 + 1 bytes give 160, though
    // 81 steps follow.
    int maximum;
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

// A line holds 80 dots. A shorter last line is filled to 79 columns and gets two spaces before the
// bracket instead of one, so every bracket starts in the same column. With 81 blocks the first
// line ends at 80 * 100 / 81 = 98 percent.
const ProgressCase kProgressCases[] = {
    {"OneByte", 1, "." + std::string(78, ' ') + "  [ 100% ]\n", 0},
    {"SeventyNineBlocks", 79 * 1024, std::string(79, '.') + "  [ 100% ]\n", 158},
    {"EightyBlocks", 80 * 1024, std::string(80, '.') + " [ 100% ]\n", 160},
    {"EightyOneBlocks", 80 * 1024 + 1, std::string(80, '.') + " [ 98% ]\n." + std::string(78, ' ') + "  [ 100% ]\n",
     160},
    {"Empty", 0, "", 0},
};

class ProgressText : public SimLoaderTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressText, DotsAndPercentagesLineUp) {
    const ProgressCase& c = GetParam();
    startDevice();
    {
        StdoutCapture quiet;
        // The address is set apart from the upload and stays in force for it.
        espcomm_set_address("0x1000");
    }
    CountingProgress progress;
    espcomm_set_progress(&progress);
    const Bytes image = patternImage(c.size, 7);
    int result;
    std::string out;
    // The session is not opened beforehand; the upload does that itself and leaves it open.
    std::tie(result, out) = capturedStdout([&] { return espcomm_upload_mem(image.data(), c.size, "image.bin"); });
    // The loader was given a pointer to a local object, so it is cleared before any check can
    // leave the test early.
    espcomm_set_progress(nullptr);
    EXPECT_EQ(result, 1);
    const std::string uploading = "Uploading " + std::to_string(c.size) + " bytes from image.bin to flash at 0x00001000\n";
    EXPECT_EQ(splitLoaderOutput(out).progress, uploading + c.progress);

    // Rounds up, so 1 byte makes 1 block and 0 bytes make none.
    const uint32_t blocks = (c.size + 1023) / 1024;
    EXPECT_EQ(progress.maximum, c.maximum);
    EXPECT_EQ(progress.steps, static_cast<int>(blocks));
    EXPECT_EQ(progress.pumps, static_cast<int>(blocks));
    // Bulk mode must be off again, or later exchanges would log their progress lines at the lower
    // level.
    EXPECT_EQ(espcomm_bulk_transfer, 0);
    EXPECT_EQ(espcomm_settings.session_open, 1);

    auto data = requestsOf(FLASH_DOWNLOAD_DATA);
    ASSERT_EQ(data.size(), blocks);
    for (uint32_t i = 0; i < blocks; ++i) {
        EXPECT_EQ(data[i].payload.size(), 1040u);
        // Each data request starts with 16 bytes: the length 1024, the block number from 0, and
        // two zero words. With the block that makes 1040. The length stays 1024 even for a short
        // last block.
        EXPECT_EQ(payloadWords(data[i].payload, 0, 4), (Words{1024, i, 0, 0}));
        // The checksum covers the 1024 bytes after those 16, padding included, but not the 16
        // themselves.
        EXPECT_EQ(data[i].checksum, espcomm_xor_checksum(data[i].payload.data() + 16, 1024)) << i;
    }
    const Bytes flash = device->flash();
    EXPECT_EQ(Bytes(flash.begin() + 0x1000, flash.begin() + 0x1000 + c.size), image);
    // The short last block is padded with 0xFF up to its 1024 bytes.
    EXPECT_EQ(Bytes(flash.begin() + 0x1000 + c.size, flash.begin() + 0x1000 + blocks * 1024),
              Bytes(blocks * 1024 - c.size, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(Table, ProgressText, ::testing::ValuesIn(kProgressCases),
                         [](const ::testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

class FlashUpload : public SimLoaderTest {};

TEST_F(FlashUpload, OneByteImageGoesOutPaddedWithItsChecksumOverTheBlock) {
    startDevice();
    {
        StdoutCapture quiet;
        espcomm_set_address("0x1000");
        const unsigned char byte = 0x5A;
        ASSERT_EQ(espcomm_upload_mem(&byte, 1, "one.bin"), 1);
    }
    auto data = requestsOf(FLASH_DOWNLOAD_DATA);
    ASSERT_EQ(data.size(), 1u);
    // 0x00 0x04 is 1024 with the low byte first; three zero words follow, then the single image
    // byte. The resize fills the rest up to 1040 with 0xFF.
    Bytes expected = {0x00, 0x04, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x5A};
    expected.resize(1040, 0xFF);
    EXPECT_EQ(data[0].payload, expected);
    EXPECT_EQ(data[0].checksum, 0x4Au);  // EF ^ 5A ^ (FF taken 1023 times)
}

TEST_F(FlashUpload, Esp32SendsTheGeometryBeforeEveryBegin) {
    startDevice();
    const Bytes image = patternImage(3000, 3);
    {
        StdoutCapture quiet;
        ASSERT_EQ(espcomm_set_chip("esp32"), 1);
        espcomm_set_address("0x1000");
        ASSERT_EQ(espcomm_upload_mem(image.data(), 3000, "a.bin"), 1);
        espcomm_set_address("0x101000");
        ASSERT_EQ(espcomm_upload_mem(image.data(), 3000, "a.bin"), 1);
    }
    // 3000 bytes make 3 data requests per upload. There is a single sync at the front because the
    // session stays open between the two uploads, while the flash parameters are sent again for
    // the second.
    EXPECT_EQ(commands(), (Bytes{LOADER_SYNC, SET_FLASH_PARAMS, FLASH_DOWNLOAD_BEGIN, FLASH_DOWNLOAD_DATA,
                                 FLASH_DOWNLOAD_DATA, FLASH_DOWNLOAD_DATA, SET_FLASH_PARAMS, FLASH_DOWNLOAD_BEGIN,
                                 FLASH_DOWNLOAD_DATA, FLASH_DOWNLOAD_DATA, FLASH_DOWNLOAD_DATA}));
    // For this chip the erase size is the plain image size, without the sector correction.
    for (const auto& begin : requestsOf(FLASH_DOWNLOAD_BEGIN)) EXPECT_EQ(payloadWords(begin.payload, 0, 1), Words{3000});
    const Bytes flash = device->flash();
    EXPECT_EQ(Bytes(flash.begin() + 0x101000, flash.begin() + 0x101000 + 3000), image);
}

TEST_F(FlashUpload, GeometryRefusedFailsTheBeginAndClosesTheSession) {
    sim::Options options;
    // The first answer belongs to the sync, so the session opens normally and the second request
    // fails.
    options.faults.wrong_echo_on = 2;  // the answer to SET_FLASH_PARAMS
    startDevice(options);
    const Bytes image = patternImage(3000, 3);
    int result;
    std::string out;
    {
        StdoutCapture capture;
        espcomm_set_chip("esp32");
        // No address is set here, so the log shows 000000; its size 000bb8 is 3000.
        result = espcomm_upload_mem(image.data(), 3000, "a.bin");
        out = capture.text();
    }
    EXPECT_EQ(result, 0);
    // The failure passes upwards: the begin is reported as failed although no begin request was
    // sent, and then the session is closed.
    EXPECT_EQ(upperLevelLines(splitLoaderOutput(out).lines),
              (Lines{"opening bootloader", "resetting board", "trying to connect", "size: 000bb8 address: 000000",
                     "warning: espcomm_send_command: wrong direction/command: 0x01 0x0C, expected 0x01 0x0B",
                     "warning: espcomm_send_command(SET_FLASH_PARAMS) failed",
                     "warning: espcomm_send_command(FLASH_DOWNLOAD_BEGIN) failed", "closing bootloader"}));
    // Neither the begin nor any data may follow refused parameters.
    EXPECT_EQ(commands(), (Bytes{LOADER_SYNC, SET_FLASH_PARAMS}));
    EXPECT_EQ(espcomm_settings.session_open, 0);
    EXPECT_EQ(serialport_is_connected(), 0);
}

// Sizes near 4 GiB once wrapped the block count to 0 (and a percentage
// divided by it): what cannot lie within the flash is refused untouched.
TEST_F(FlashUpload, ImageBeyondTheFlashIsRefusedBeforeThePortOpens) {
    // The device runs although nothing should reach it, so that its empty record at the end proves
    // the port stayed silent.
    startDevice();
    // 0xFFFFFC01 is the smallest size at which adding 1023 passes 32 bits and gives 0. The last
    // two cases miss by a single byte: 0xFFF001 at 0x1000 and 2 at 0xFFFFFF both end at 0x1000001,
    // one past 16 MiB.
    const struct {
        uint32_t size;
        const char* address;
        std::string log;
    } cases[] = {
        {0xFFFFFFFFu, "0x1000", "error: image of 4294967295 bytes at 0x001000 does not fit in the flash"},
        {0xFFFFFC01u, "0x0", "error: image of 4294966273 bytes at 0x000000 does not fit in the flash"},
        {0xFFF001u, "0x1000", "error: image of 16773121 bytes at 0x001000 does not fit in the flash"},
        {2, "0xFFFFFF", "error: image of 2 bytes at 0xffffff does not fit in the flash"},
    };
    const unsigned char byte = 0;  // never read
    for (const auto& c : cases) {
        {
            StdoutCapture quiet;
            espcomm_set_address(c.address);
        }
        int result;
        std::string out;
        // The pointer leads to one byte while the size claims far more, so the refusal must come
        // before the image is touched.
        std::tie(result, out) = capturedStdout([&] { return espcomm_upload_mem(&byte, c.size, "huge.bin"); });
        EXPECT_EQ(result, 0) << c.size;
        EXPECT_EQ(splitLoaderOutput(out).lines, (Lines{"\tespcomm_upload_mem", c.log})) << c.size;
    }
    EXPECT_TRUE(device->received().empty());
    EXPECT_EQ(serialport_is_connected(), 0);
}

TEST_F(FlashUpload, FileThatCannotBeReadNeverTouchesThePort) {
    startDevice();
    TempFile file({1, 2, 3}, "dir.bin");
    // Cuts the file name off to get a directory that surely exists: stat succeeds on it and
    // reading it as a file fails, which reaches the second error.
    const std::string directory = file.path().substr(0, file.path().rfind('/'));
    const struct {
        std::string path;
        Lines log;
    } cases[] = {
        {"/nonexistent/image.bin",
         {"\tespcomm_upload_file", "error: stat /nonexistent/image.bin failed: No such file or directory"}},
        {directory, {"\tespcomm_upload_file", "error: failed to read file contents"}},
    };
    for (const auto& c : cases) {
        int result;
        std::string out;
        std::tie(result, out) = capturedStdout([&] { return espcomm_upload_file(c.path.c_str()); });
        EXPECT_EQ(result, 0) << c.path;
        EXPECT_EQ(splitLoaderOutput(out).lines, c.log) << c.path;
    }
    // Checked after both paths: neither failure may have sent even the first bytes of a sync.
    EXPECT_TRUE(device->received().empty());
    EXPECT_EQ(serialport_is_connected(), 0);
}

}  // namespace
