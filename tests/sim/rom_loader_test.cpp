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

TEST_F(DeviceTest, SyncWithAnotherPayloadGetsOneErrorAnswer) {
    start();
    enterLoader();
    Bytes payload = syncPayload();
    payload[35] = 0x54;
    EXPECT_TRUE(answered(exchange(sim::LOADER_SYNC, payload), sim::LOADER_SYNC, 1, sim::kErrorBadRequest));
    EXPECT_EQ(tool->readAvailable(), Bytes{});
}

TEST_F(DeviceTest, EveryOtherResponseCarriesTheFixedNonZeroValue) {
    start();
    enterLoader();
    std::optional<Response> r = exchange(sim::SET_FLASH_PARAMS, words({0, 0x1000000, 0x10000, 0x1000, 0x100, 0xFFFF}));
    ASSERT_TRUE(answered(r, sim::SET_FLASH_PARAMS, 0, 0));
    EXPECT_EQ(r->value, sim::kResponseValue);
    EXPECT_NE(r->value, 0u);
}

// The frame that the settings readout writes raw before loading its program:
// a flash begin with every size zero. Its answer is 12 bytes once unescaped.
TEST_F(DeviceTest, AttachFrameErasesNothingAndGetsATwelveByteAnswer) {
    start();
    enterLoader();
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
    uint8_t status;
    uint8_t error;
};

class EraseTest : public DeviceTest, public ::testing::WithParamInterface<EraseCase> {};

// The flash is filled with 0x00 first, so every erased byte shows.
TEST_P(EraseTest, BeginErasesExactlyTheGivenSizeFromTheOffset) {
    const EraseCase& c = GetParam();
    start();
    ASSERT_TRUE(device->writeFlash(0, Bytes(sim::kFlashSize, 0x00)));
    enterLoader();
    EXPECT_TRUE(answered(exchange(sim::FLASH_DOWNLOAD_BEGIN, words({c.erase_size, 0, 1024, c.offset})),
                         sim::FLASH_DOWNLOAD_BEGIN, c.status, c.error));
    const Bytes flash = device->flash();
    const bool erases = c.status == 0;
    for (uint64_t a = 0; a < flash.size(); ++a) {
        const bool inside = erases && a >= c.offset && a < uint64_t{c.offset} + c.erase_size;
        ASSERT_EQ(flash[a], inside ? 0xFF : 0x00) << "at 0x" << std::hex << a;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EraseTest,
    ::testing::Values(EraseCase{"SizeZero", 0, 0, 0, 0}, EraseCase{"SizeZeroInside", 0x101000, 0, 0, 0},
                      EraseCase{"OneSector", 0x1000, 0x1000, 0, 0}, EraseCase{"OddSizeNotRounded", 0x2001, 3, 0, 0},
                      EraseCase{"FiftyNineSectors", 0x101000, 59 * 4096, 0, 0},
                      EraseCase{"UpToTheEnd", 0x3FD000, 0x3000, 0, 0},
                      EraseCase{"PastTheEnd", 0x3FF000, 0x2000, 1, sim::kErrorBadAddress},
                      EraseCase{"OffsetPastTheEnd", 0x400000, 1, 1, sim::kErrorBadAddress}),
    [](const auto& info) { return std::string(info.param.name); });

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
    enterLoader();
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
    enterLoader();
    const uint32_t offset = 0x101000, block = 0x100;
    ASSERT_TRUE(answered(exchange(sim::FLASH_DOWNLOAD_BEGIN, words({0x1000, 4, block, offset})), sim::FLASH_DOWNLOAD_BEGIN, 0, 0));
    // Out of order, and block 1 never sent: its place stays erased.
    for (uint32_t seq : {3u, 0u, 2u}) {
        const Bytes data(block, static_cast<uint8_t>(0x10 + seq));
        ASSERT_TRUE(answered(exchange(sim::FLASH_DOWNLOAD_DATA, blockPayload(seq, data), xorChecksum(data)),
                             sim::FLASH_DOWNLOAD_DATA, 0, 0))
            << "block " << seq;
    }
    const Bytes flash = device->flash();
    const uint8_t expected[4] = {0x10, 0xFF, 0x12, 0x13};
    for (uint32_t seq = 0; seq < 4; ++seq)
        for (uint32_t i = 0; i < block; ++i)
            ASSERT_EQ(flash[offset + seq * block + i], expected[seq]) << "block " << seq << " byte " << i;
    EXPECT_EQ(flash[offset - 1], 0xFF);
    EXPECT_EQ(flash[offset + 4 * block], 0xFF);
}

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
    enterLoader();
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
    enterLoader();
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
    enterLoader();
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
    enterLoader();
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
    enterLoader();
    Bytes program(1500);
    for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(answered(exchange(sim::RAM_DOWNLOAD_BEGIN, words({1500, 1, 1500, 0x40100000}), 0), sim::RAM_DOWNLOAD_BEGIN, 0, 0));
    const Bytes first(program.begin(), program.begin() + 1024), second(program.begin() + 1024, program.end());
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
    enterLoader();
    // ret.n at the entry: not an instruction the interpreter takes.
    const Bytes program{0x0D, 0xF0, 0xFF, 0xFF};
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
    enterLoader();
    const Bytes& program = settingsReaderProgram();
    ASSERT_TRUE(answered(exchange(sim::RAM_DOWNLOAD_BEGIN, words({68, 1, 68, 0x40100000}), 0), sim::RAM_DOWNLOAD_BEGIN, 0, 0));
    ASSERT_TRUE(answered(exchange(sim::RAM_DOWNLOAD_DATA, blockPayload(0, program), xorChecksum(program)), sim::RAM_DOWNLOAD_DATA, 0, 0));
    enterLoader();
    EXPECT_EQ(device->ram(0x40100000, 68), Bytes(68, 0x00));
    // The download in progress is gone too.
    const Bytes more(4, 0x00);
    EXPECT_TRUE(answered(exchange(sim::RAM_DOWNLOAD_DATA, blockPayload(1, more), xorChecksum(more)), sim::RAM_DOWNLOAD_DATA,
                         1, sim::kErrorBadRequest));
    EXPECT_EQ(device->countDeviceCommand("WPRG"), 2);
}

}  // namespace
