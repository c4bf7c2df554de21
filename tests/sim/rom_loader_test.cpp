// The ROM loader over the line: sync, erase and NOR writes, checksums,
// request checks, RAM loads and the settings reader's reply.
#include "device_fixture.h"

#include "sim/protocol.h"

#include <algorithm>

namespace {

TEST_F(DeviceTest, SyncIsAnsweredEightTimesWithTheSyncValue) {
    start();
    enterLoader();
    send(sim::LOADER_SYNC, syncPayload(), xorChecksum(syncPayload()));
    for (int i = 0; i < 8; ++i) {
        std::optional<Response> r = nextResponse();
        ASSERT_TRUE(answered(r, sim::LOADER_SYNC, 0, 0)) << "answer " << i;
        EXPECT_EQ(r->value, 0x20120707u);
    }
    EXPECT_EQ(tool->readAvailable(), Bytes{}) << "more than eight answers";
    ASSERT_EQ(device->requests().size(), 1u);
    EXPECT_EQ(device->requests()[0].payload, syncPayload());
    EXPECT_EQ(device->requests()[0].checksum, 0xDDu);
}

// The ROM answers nothing until a good sync has come since its restart; a
// sync with another payload is no sync.
TEST_F(DeviceTest, NothingIsAnsweredBeforeTheFirstSync) {
    start();
    enterLoader();
    Bytes other_sync = syncPayload();
    other_sync[35] = 0x54;
    send(sim::SET_FLASH_PARAMS, words({0, 0x1000000, 0x10000, 0x1000, 0x100, 0xFFFF}), 0xEF);
    send(sim::FLASH_DOWNLOAD_BEGIN, words({0x1000, 1, 1024, 0x1000}), 0);
    send(sim::LOADER_SYNC, other_sync, xorChecksum(other_sync));
    EXPECT_EQ(tool->readAvailable(milliseconds(300)), Bytes{});
    EXPECT_EQ(device->requests().size(), 3u);
    EXPECT_EQ(eventsOf(sim::Event::Fault).size(), 3u);
    EXPECT_EQ(device->flash()[0x1000], 0xFF) << "nothing was acted on";

    syncLoader();
    // Once synchronised, a sync with another payload gets one error answer.
    EXPECT_TRUE(answered(exchange(sim::LOADER_SYNC, other_sync), sim::LOADER_SYNC, 1, sim::kErrorBadRequest));
    EXPECT_EQ(tool->readAvailable(), Bytes{});
    // A restart forgets the sync.
    enterLoader();
    send(sim::SET_FLASH_PARAMS, words({0, 0x1000000, 0x10000, 0x1000, 0x100, 0xFFFF}), 0xEF);
    EXPECT_EQ(tool->readAvailable(milliseconds(300)), Bytes{});
}

TEST_F(DeviceTest, EveryOtherResponseCarriesTheFixedNonZeroValue) {
    start();
    syncLoader();
    std::optional<Response> r = exchange(sim::SET_FLASH_PARAMS, words({0, 0x1000000, 0x10000, 0x1000, 0x100, 0xFFFF}));
    ASSERT_TRUE(answered(r, sim::SET_FLASH_PARAMS, 0, 0));
    EXPECT_EQ(r->value, sim::kResponseValue);
    EXPECT_NE(r->value, 0u);
}

// The frame that the settings readout writes raw before loading its program:
// a flash begin with every size zero. Its answer is 12 bytes once unescaped.
TEST_F(DeviceTest, AttachFrameErasesNothingAndGetsATwelveByteAnswer) {
    start();
    syncLoader();
    const Bytes before = device->flash();
    tool->write(Bytes{0xC0, 0x00, 0x02, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0});
    std::optional<Bytes> frame = tool->readFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size() + 2, 12u);
    EXPECT_TRUE(answered(parseResponse(*frame), sim::FLASH_DOWNLOAD_BEGIN, 0, 0));
    EXPECT_EQ(device->flash(), before);
}

struct EraseCase {
    const char* name;
    uint32_t offset;
    uint32_t erase_size;
    uint32_t erased_from;  // what ends erased: whole sectors
    uint32_t erased_length;
    uint8_t status;
    uint8_t error;
};

class EraseTest : public DeviceTest, public ::testing::WithParamInterface<EraseCase> {};

// The ROM erases from the sector that holds the offset, the announced sectors
// plus as many again as lie between there and the end of its 64 KiB block
// (at most the announced count). The flash starts filled with 0x00, so every
// erased byte shows.
TEST_P(EraseTest, BeginErasesWholeSectorsAsTheRomDoes) {
    const EraseCase& c = GetParam();
    sim::Options options;
    options.fill_flash = 0x00;
    start(options);
    syncLoader();
    EXPECT_TRUE(answered(exchange(sim::FLASH_DOWNLOAD_BEGIN, words({c.erase_size, 0, 1024, c.offset})),
                         sim::FLASH_DOWNLOAD_BEGIN, c.status, c.error));
    const Bytes flash = device->flash();
    for (uint64_t a = 0; a < flash.size(); ++a) {
        const bool erased = a >= c.erased_from && a < uint64_t{c.erased_from} + c.erased_length;
        ASSERT_EQ(flash[a], erased ? 0xFF : 0x00) << "at 0x" << std::hex << a;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EraseTest,
    ::testing::Values(EraseCase{"SizeZero", 0, 0, 0, 0, 0, 0}, EraseCase{"SizeZeroInside", 0x101000, 0, 0, 0, 0, 0},
                      EraseCase{"OneAtABlockStart", 0x10000, 0x1000, 0x10000, 0x2000, 0, 0},
                      EraseCase{"OneInTheLastSectorOfABlock", 0xF000, 0x1000, 0xF000, 0x2000, 0, 0},
                      EraseCase{"PartSectorsRoundUp", 0x2001, 3, 0x2000, 0x2000, 0, 0},
                      EraseCase{"EightFromTheSecondSector", 0x1000, 8 * 4096, 0x1000, 16 * 4096, 0, 0},
                      EraseCase{"FiftyNineCountTheHeadTwice", 0x101000, 59 * 4096, 0x101000, 74 * 4096, 0, 0},
                      EraseCase{"AnnouncedExactlyGoesPastTheImage", 0x1000, 74 * 4096, 0x1000, 89 * 4096, 0, 0},
                      EraseCase{"UpToTheEnd", 0x3FE000, 0x1000, 0x3FE000, 0x2000, 0, 0},
                      EraseCase{"PastTheEnd", 0x3FF000, 0x1000, 0, 0, 1, sim::kErrorBadAddress},
                      EraseCase{"OffsetPastTheEnd", 0x400000, 1, 0, 0, 1, sim::kErrorBadAddress}),
    [](const auto& info) { return std::string(info.param.name); });

struct UpdateCase {
    const char* name;
    uint32_t announced_sectors;
    uint32_t image_sectors_right;  // of the 4, from the first
    uint32_t sectors_destroyed;    // after the image
};

class HandMadeUpdateTest : public DeviceTest, public ::testing::WithParamInterface<UpdateCase> {};

// A 4-sector image at 0x1000 over programmed flash (0x00), written with the
// erase size a client announces. Announcing the image's plain size erases
// its head again past its end; announcing too little leaves old bits under
// the image. Only the made-up count (2: the ROM adds the head again) is right.
TEST_P(HandMadeUpdateTest, TheAnnouncedEraseDecidesWhatSurvives) {
    const UpdateCase& c = GetParam();
    sim::Options options;
    options.fill_flash = 0x00;
    start(options);
    syncLoader();
    ASSERT_TRUE(answered(exchange(sim::FLASH_DOWNLOAD_BEGIN, words({c.announced_sectors * 4096, 16, 1024, 0x1000})),
                         sim::FLASH_DOWNLOAD_BEGIN, 0, 0));
    const Bytes block(1024, 0x5A);
    for (uint32_t seq = 0; seq < 16; ++seq)
        ASSERT_TRUE(answered(exchange(sim::FLASH_DOWNLOAD_DATA, blockPayload(seq, block), xorChecksum(block)),
                             sim::FLASH_DOWNLOAD_DATA, 0, 0));
    const Bytes flash = device->flash();
    auto sectorIs = [&](uint32_t sector, uint8_t value) {
        const auto from = flash.begin() + sector * 4096;
        return std::count(from, from + 4096, value) == 4096;
    };
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(sectorIs(1 + i, i < c.image_sectors_right ? 0x5A : 0x00)) << "image sector " << i;
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_TRUE(sectorIs(5 + i, i < c.sectors_destroyed ? 0xFF : 0x00)) << "sector " << i << " after the image";
    EXPECT_TRUE(sectorIs(0, 0x00));
}

INSTANTIATE_TEST_SUITE_P(Cases, HandMadeUpdateTest,
                         ::testing::Values(UpdateCase{"MadeUpCount", 2, 4, 0}, UpdateCase{"PlainSize", 4, 4, 4},
                                           UpdateCase{"TooLittle", 1, 2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// 74 sectors at 35 ms: the answer comes after the 2000 ms that a client
// waits by the port's time-out, so only a client that gives the begin its own
// longer time-out gets it.
TEST_F(DeviceTest, BeginIsAnsweredOnlyWhenTheEraseIsDone) {
    sim::Options options;
    options.sector_erase_ms = 35;
    start(options);
    syncLoader();
    send(sim::FLASH_DOWNLOAD_BEGIN, words({59 * 4096, 293, 1024, 0x1000}), 0);
    EXPECT_EQ(tool->readFrame(milliseconds(2000)), std::nullopt) << "answered before the erase was done";
    EXPECT_TRUE(answered(nextResponse(milliseconds(5000)), sim::FLASH_DOWNLOAD_BEGIN, 0, 0));
}

// An erasing module takes no bytes: the first 128 wait in its receive FIFO,
// the rest are lost. A client that does not wait for the begin's answer
// loses its first block.
TEST_F(DeviceTest, BytesSentDuringTheEraseAreLostBeyondTheFifo) {
    sim::Options options;
    options.sector_erase_ms = 20;
    options.fill_flash = 0x00;
    start(options);
    syncLoader();
    send(sim::FLASH_DOWNLOAD_BEGIN, words({5 * 4096, 1, 1024, 0x10000}), 0);  // 10 sectors: 200 ms
    const Bytes data(1024, 0x5A);
    send(sim::FLASH_DOWNLOAD_DATA, blockPayload(0, data), xorChecksum(data));
    EXPECT_TRUE(answered(nextResponse(), sim::FLASH_DOWNLOAD_BEGIN, 0, 0));
    EXPECT_EQ(tool->readAvailable(milliseconds(300)), Bytes{}) << "the block was answered";
    std::vector<sim::Event> faults = eventsOf(sim::Event::Fault);
    ASSERT_FALSE(faults.empty());
    EXPECT_NE(faults.front().text.find("bytes lost"), std::string::npos) << faults.front().text;
    EXPECT_EQ(device->flash()[0x10000], 0xFF) << "erased, never written";
    // The next request's first END closes what the FIFO kept of the block, a
    // frame shorter than its header says, which gets the error answer; the
    // request itself goes with it. The one after is answered as usual.
    const Bytes params = words({0, 0x1000000, 0x10000, 0x1000, 0x100, 0xFFFF});
    EXPECT_TRUE(answered(exchange(sim::SET_FLASH_PARAMS, params), sim::FLASH_DOWNLOAD_DATA, 1, sim::kErrorBadRequest));
    EXPECT_EQ(tool->readAvailable(milliseconds(300)), Bytes{});
    EXPECT_TRUE(answered(exchange(sim::SET_FLASH_PARAMS, params), sim::SET_FLASH_PARAMS, 0, 0));
}

struct NorCase {
    uint8_t old_byte;
    uint8_t written;
};

class NorWriteTest : public DeviceTest, public ::testing::WithParamInterface<NorCase> {};

// A write can only clear bits: the result is old AND new.
TEST_P(NorWriteTest, WriteClearsBitsOnly) {
    const NorCase& c = GetParam();
    start();
    const uint32_t offset = 0x20000;
    ASSERT_TRUE(device->writeFlash(offset, Bytes(1024, c.old_byte)));
    syncLoader();
    // Erase nothing, so the old bytes stay under the write.
    ASSERT_TRUE(answered(exchange(sim::FLASH_DOWNLOAD_BEGIN, words({0, 1, 1024, offset})), sim::FLASH_DOWNLOAD_BEGIN, 0, 0));
    const Bytes data(1024, c.written);
    ASSERT_TRUE(answered(exchange(sim::FLASH_DOWNLOAD_DATA, blockPayload(0, data), xorChecksum(data)),
                         sim::FLASH_DOWNLOAD_DATA, 0, 0));
    const Bytes flash = device->flash();
    EXPECT_EQ(Bytes(flash.begin() + offset, flash.begin() + offset + 1024),
              Bytes(1024, static_cast<uint8_t>(c.old_byte & c.written)));
}

INSTANTIATE_TEST_SUITE_P(Cases, NorWriteTest,
                         ::testing::Values(NorCase{0xFF, 0x5A}, NorCase{0xF0, 0x0F}, NorCase{0x00, 0xFF},
                                           NorCase{0xA5, 0xFF}, NorCase{0x3C, 0x35}));

TEST_F(DeviceTest, BlocksLandAtOffsetPlusSequenceTimesBlockSize) {
    start();
    syncLoader();
    const uint32_t offset = 0x101000, block = 0x100;
    ASSERT_TRUE(answered(exchange(sim::FLASH_DOWNLOAD_BEGIN, words({0x1000, 4, block, offset})), sim::FLASH_DOWNLOAD_BEGIN, 0, 0));
    // Block 3 never sent: its place stays erased.
    for (uint32_t seq = 0; seq < 3; ++seq) {
        const Bytes data(block, static_cast<uint8_t>(0x10 + seq));
        ASSERT_TRUE(answered(exchange(sim::FLASH_DOWNLOAD_DATA, blockPayload(seq, data), xorChecksum(data)),
                             sim::FLASH_DOWNLOAD_DATA, 0, 0))
            << "block " << seq;
    }
    const Bytes flash = device->flash();
    const uint8_t expected[4] = {0x10, 0x11, 0x12, 0xFF};
    for (uint32_t seq = 0; seq < 4; ++seq)
        for (uint32_t i = 0; i < block; ++i)
            ASSERT_EQ(flash[offset + seq * block + i], expected[seq]) << "block " << seq << " byte " << i;
    EXPECT_EQ(flash[offset - 1], 0xFF);
}

struct DataCase {
    const char* name;
    Bytes payload;  // sent after blocks 0 and 1 of a begin announcing 4 blocks of 1024 bytes
    uint8_t status;
    uint8_t error;
};

class DataRequestTest : public DeviceTest, public ::testing::WithParamInterface<DataCase> {};

// Each block carries the announced block size (the last one padded to it) and
// the next sequence number; anything else is refused and writes nothing.
TEST_P(DataRequestTest, OnlyTheNextBlockOfTheAnnouncedSizeIsTaken) {
    const DataCase& c = GetParam();
    start();
    syncLoader();
    const uint32_t offset = 0x20000;
    ASSERT_TRUE(answered(exchange(sim::FLASH_DOWNLOAD_BEGIN, words({0x1000, 4, 1024, offset})), sim::FLASH_DOWNLOAD_BEGIN, 0, 0));
    for (uint32_t seq = 0; seq < 2; ++seq) {
        const Bytes data(1024, 0xF0);
        ASSERT_TRUE(answered(exchange(sim::FLASH_DOWNLOAD_DATA, blockPayload(seq, data), xorChecksum(data)),
                             sim::FLASH_DOWNLOAD_DATA, 0, 0));
    }
    const Bytes data(c.payload.begin() + 16, c.payload.end());
    EXPECT_TRUE(answered(exchange(sim::FLASH_DOWNLOAD_DATA, c.payload, xorChecksum(data)), sim::FLASH_DOWNLOAD_DATA,
                         c.status, c.error));
    // 0x5A over an erased byte leaves 0x5A, over a written 0xF0 leaves 0x50.
    const Bytes flash = device->flash();
    const Bytes expected = c.status == 0 ? Bytes(1024, 0x5A) : Bytes(1024, 0xFF);
    EXPECT_EQ(Bytes(flash.begin() + offset + 2048, flash.begin() + offset + 3072), expected);
    EXPECT_EQ(Bytes(flash.begin() + offset, flash.begin() + offset + 2048), Bytes(2048, 0xF0));
    EXPECT_EQ(Bytes(flash.begin() + offset + 3072, flash.begin() + offset + 4096), Bytes(1024, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataRequestTest,
    ::testing::Values(DataCase{"Next", blockPayload(2, Bytes(1024, 0x5A)), 0, 0},
                      DataCase{"Repeated", blockPayload(1, Bytes(1024, 0x5A)), 1, sim::kErrorBadRequest},
                      DataCase{"Skipped", blockPayload(3, Bytes(1024, 0x5A)), 1, sim::kErrorBadRequest},
                      DataCase{"Short", blockPayload(2, Bytes(512, 0x5A)), 1, sim::kErrorBadRequest},
                      DataCase{"Long", blockPayload(2, Bytes(2048, 0x5A)), 1, sim::kErrorBadRequest},
                      DataCase{"SizeWordDisagrees", concat(words({1024, 2, 0, 0}), Bytes(1020, 0x5A)), 1,
                               sim::kErrorBadRequest}),
    [](const auto& info) { return std::string(info.param.name); });

struct ChecksumCase {
    const char* name;
    uint8_t command;
    uint32_t checksum_xor;  // applied to the right checksum
    uint8_t status;
    uint8_t error;
};

class ChecksumTest : public DeviceTest, public ::testing::WithParamInterface<ChecksumCase> {};

// Data bytes chosen to hold the SLIP specials: the checksum is over the data as sent, unescaped.
TEST_P(ChecksumTest, DataChecksumIsCheckedAndAWrongOneWritesNothing) {
    const ChecksumCase& c = GetParam();
    start();
    syncLoader();
    Bytes data(1024);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 3 == 0 ? 0xC0 : i % 3 == 1 ? 0xDB : i);
    const bool to_flash = c.command == sim::FLASH_DOWNLOAD_DATA;
    const uint32_t address = to_flash ? 0x1000 : 0x40100000;
    if (to_flash)
        ASSERT_TRUE(answered(exchange(sim::FLASH_DOWNLOAD_BEGIN, words({0x1000, 1, 1024, address})), sim::FLASH_DOWNLOAD_BEGIN, 0, 0));
    else
        ASSERT_TRUE(answered(exchange(sim::RAM_DOWNLOAD_BEGIN, words({1024, 1, 1024, address}), 0), sim::RAM_DOWNLOAD_BEGIN, 0, 0));

    EXPECT_TRUE(answered(exchange(c.command, blockPayload(0, data), xorChecksum(data) ^ c.checksum_xor), c.command,
                         c.status, c.error));
    Bytes stored;
    if (to_flash) {
        const Bytes flash = device->flash();
        stored.assign(flash.begin() + address, flash.begin() + address + 1024);
    } else {
        stored = device->ram(address, 1024);
    }
    const Bytes untouched(1024, to_flash ? 0xFF : 0x00);
    EXPECT_EQ(stored, c.status == 0 ? data : untouched);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChecksumTest,
    ::testing::Values(ChecksumCase{"FlashRight", sim::FLASH_DOWNLOAD_DATA, 0, 0, 0},
                      ChecksumCase{"FlashLowBitWrong", sim::FLASH_DOWNLOAD_DATA, 0x01, 1, sim::kErrorChecksum},
                      ChecksumCase{"FlashUpperBytesSet", sim::FLASH_DOWNLOAD_DATA, 0x100, 1, sim::kErrorChecksum},
                      ChecksumCase{"RamRight", sim::RAM_DOWNLOAD_DATA, 0, 0, 0},
                      ChecksumCase{"RamWrong", sim::RAM_DOWNLOAD_DATA, 0x80, 1, sim::kErrorChecksum}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadRequestCase {
    const char* name;
    Bytes frame_body;  // unescaped frame contents
    bool answered;
    uint8_t command;
    uint8_t error;
};

Bytes header(uint8_t direction, uint8_t command, uint16_t size, uint32_t checksum) {
    return concat(Bytes{direction, command, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8)},
                  words({checksum}));
}

class BadRequestTest : public DeviceTest, public ::testing::WithParamInterface<BadRequestCase> {};

TEST_P(BadRequestTest, IsRefusedOrIgnoredAndTheLoaderGoesOn) {
    const BadRequestCase& c = GetParam();
    start();
    syncLoader();
    Bytes frame{0xC0};
    const Bytes body = slipEscaped(c.frame_body);
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(0xC0);
    tool->write(frame);
    if (c.answered) {
        EXPECT_TRUE(answered(nextResponse(), c.command, 1, c.error));
    } else {
        EXPECT_EQ(tool->readAvailable(), Bytes{});
        EXPECT_EQ(eventsOf(sim::Event::Fault).size(), 1u);
    }
    // The next good request is answered as usual.
    EXPECT_TRUE(answered(exchange(sim::SET_FLASH_PARAMS, words({0, 0x1000000, 0x10000, 0x1000, 0x100, 0xFFFF})),
                         sim::SET_FLASH_PARAMS, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadRequestTest,
    ::testing::Values(
        BadRequestCase{"SizeLargerThanPayload", concat(header(0, sim::FLASH_DOWNLOAD_BEGIN, 17, 0), words({0, 0, 1024, 0})),
                       true, sim::FLASH_DOWNLOAD_BEGIN, sim::kErrorBadRequest},
        BadRequestCase{"UnknownCommand", header(0, 0x0A, 0, 0), true, 0x0A, sim::kErrorBadRequest},
        BadRequestCase{"DataBeforeBegin", concat(header(0, sim::FLASH_DOWNLOAD_DATA, 20, 0xEF), words({4, 0, 0, 0, 0})),
                       true, sim::FLASH_DOWNLOAD_DATA, sim::kErrorBadRequest},
        BadRequestCase{"RamBeginOutsideRam", concat(header(0, sim::RAM_DOWNLOAD_BEGIN, 16, 0), words({68, 1, 68, 0x40000000})),
                       true, sim::RAM_DOWNLOAD_BEGIN, sim::kErrorBadAddress},
        BadRequestCase{"ShortHeader", Bytes{0, sim::LOADER_SYNC, 0, 0}, false, 0, 0},
        BadRequestCase{"ResponseDirection", header(1, sim::LOADER_SYNC, 0, 0), false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceTest, SequenceBeyondTheAnnouncedBlocksIsRefused) {
    start();
    syncLoader();
    ASSERT_TRUE(answered(exchange(sim::FLASH_DOWNLOAD_BEGIN, words({0x1000, 2, 1024, 0x1000})), sim::FLASH_DOWNLOAD_BEGIN, 0, 0));
    const Bytes data(1024, 0x00);
    EXPECT_TRUE(answered(exchange(sim::FLASH_DOWNLOAD_DATA, blockPayload(2, data), xorChecksum(data)),
                         sim::FLASH_DOWNLOAD_DATA, 1, sim::kErrorBadRequest));
    EXPECT_EQ(device->flash()[0x1000 + 2 * 1024], 0xFF);
}

// The whole path of the settings readout: the reader loaded into RAM and
// started answers the finish, then sends the sector as one frame.
TEST_F(DeviceTest, SettingsReaderRepliesWithTheSectorAsOneFrame) {
    sim::Options options;
    options.settings_json = R"({"ssid":"home","channel":6})";
    start(options);
    syncLoader();
    EXPECT_TRUE(answered(runSettingsReader(), sim::RAM_DOWNLOAD_FINISH, 0, 0));

    Bytes sector = text(options.settings_json);
    sector.push_back(0);
    sector.resize(1024, 0xFF);
    const Bytes reply = tool->readExactly(1026);
    ASSERT_EQ(reply.size(), 1026u);
    EXPECT_EQ(reply.front(), 0xC0);
    EXPECT_EQ(Bytes(reply.begin() + 1, reply.end() - 1), sector);
    EXPECT_EQ(reply.back(), 0xC0);
    EXPECT_EQ(tool->readAvailable(), Bytes{});

    EXPECT_TRUE(waitForMode(sim::Mode::Hung));
    EXPECT_EQ(device->faultText(), "");
    EXPECT_EQ(device->ram(0x40100000, 68), settingsReaderProgram());

    // Hung: frames go nowhere until the controller restarts the module.
    send(sim::LOADER_SYNC, syncPayload(), xorChecksum(syncPayload()));
    EXPECT_EQ(tool->readAvailable(), Bytes{});
    tool->write("WRUN");
    EXPECT_TRUE(waitForMode(sim::Mode::Firmware));
}

TEST_F(DeviceTest, RamPiecesLandOneAfterTheOther) {
    start();
    syncLoader();
    Bytes program(1500);
    for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(answered(exchange(sim::RAM_DOWNLOAD_BEGIN, words({1500, 1, 1500, 0x40100000}), 0), sim::RAM_DOWNLOAD_BEGIN, 0, 0));
    const Bytes first(program.begin(), program.begin() + 1024), second(program.begin() + 1024, program.end());
    // A piece that is not whole 32-bit words is refused.
    const Bytes ragged(program.begin(), program.begin() + 1022);
    EXPECT_TRUE(answered(exchange(sim::RAM_DOWNLOAD_DATA, blockPayload(0, ragged), xorChecksum(ragged)),
                         sim::RAM_DOWNLOAD_DATA, 1, sim::kErrorBadRequest));
    ASSERT_TRUE(answered(exchange(sim::RAM_DOWNLOAD_DATA, blockPayload(0, first), xorChecksum(first)), sim::RAM_DOWNLOAD_DATA, 0, 0));
    // A piece out of order is refused.
    EXPECT_TRUE(answered(exchange(sim::RAM_DOWNLOAD_DATA, blockPayload(0, second), xorChecksum(second)),
                         sim::RAM_DOWNLOAD_DATA, 1, sim::kErrorBadRequest));
    ASSERT_TRUE(answered(exchange(sim::RAM_DOWNLOAD_DATA, blockPayload(1, second), xorChecksum(second)), sim::RAM_DOWNLOAD_DATA, 0, 0));
    // No entry: the loader keeps listening.
    EXPECT_TRUE(answered(exchange(sim::RAM_DOWNLOAD_FINISH, words({1, 0}), 0), sim::RAM_DOWNLOAD_FINISH, 0, 0));
    EXPECT_EQ(device->ram(0x40100000, 1500), program);
    EXPECT_EQ(device->mode(), sim::Mode::RomLoader);
}

TEST_F(DeviceTest, AProgramThatFaultsIsReportedAndLeavesTheModuleHung) {
    start();
    syncLoader();
    // quou (32-bit division) at the entry: not an instruction this core has.
    const Bytes program{0x40, 0x23, 0xC2, 0xFF};
    ASSERT_TRUE(answered(exchange(sim::RAM_DOWNLOAD_BEGIN, words({4, 1, 4, 0x40100000}), 0), sim::RAM_DOWNLOAD_BEGIN, 0, 0));
    ASSERT_TRUE(answered(exchange(sim::RAM_DOWNLOAD_DATA, blockPayload(0, program), xorChecksum(program)), sim::RAM_DOWNLOAD_DATA, 0, 0));
    EXPECT_TRUE(answered(exchange(sim::RAM_DOWNLOAD_FINISH, words({0, 0x40100000}), 0), sim::RAM_DOWNLOAD_FINISH, 0, 0));
    EXPECT_TRUE(waitForMode(sim::Mode::Hung));
    EXPECT_NE(device->faultText().find("unsupported instruction at 0x40100000"), std::string::npos) << device->faultText();
    ASSERT_EQ(eventsOf(sim::Event::Fault).size(), 1u);
    EXPECT_EQ(tool->readAvailable(), Bytes{});
}

TEST_F(DeviceTest, WprgRestartsTheLoaderAndForgetsRam) {
    start();
    syncLoader();
    const Bytes& program = settingsReaderProgram();
    ASSERT_TRUE(answered(exchange(sim::RAM_DOWNLOAD_BEGIN, words({68, 1, 68, 0x40100000}), 0), sim::RAM_DOWNLOAD_BEGIN, 0, 0));
    ASSERT_TRUE(answered(exchange(sim::RAM_DOWNLOAD_DATA, blockPayload(0, program), xorChecksum(program)), sim::RAM_DOWNLOAD_DATA, 0, 0));
    syncLoader();
    EXPECT_EQ(device->ram(0x40100000, 68), Bytes(68, 0x00));
    // The download in progress is gone too.
    const Bytes more(4, 0x00);
    EXPECT_TRUE(answered(exchange(sim::RAM_DOWNLOAD_DATA, blockPayload(1, more), xorChecksum(more)), sim::RAM_DOWNLOAD_DATA,
                         1, sim::kErrorBadRequest));
    EXPECT_EQ(device->countDeviceCommand("WPRG"), 2);
}

}  // namespace
