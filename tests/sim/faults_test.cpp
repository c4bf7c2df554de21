// Each fault option, switched on alone, does what it says and nothing more.
#include "device_fixture.h"

#include "sim/protocol.h"

#include <functional>

namespace {

const Bytes kAsk = text("ASK106\r\n");
const Bytes kParams = words({0, 0x1000000, 0x10000, 0x1000, 0x100, 0xFFFF});

// Counts answers until 300 ms pass without one. Surplus answers are counted too, so a comparison
// with 8 also proves there was no ninth, and the line is quiet for the next request.
int countSyncAnswers(DeviceTest& t) {
    int answers = 0;
    while (std::optional<Response> r = t.nextResponse(milliseconds(300))) {
        EXPECT_TRUE(answered(r, sim::LOADER_SYNC, 0, 0));
        EXPECT_EQ(r->value, 0x20120707u);
        ++answers;
    }
    return answers;
}

// The fault to switch on and the conversation that shows its effect. The scenarios are free
// functions that reach the fixture through its public members, and they return void, as the ASSERT
// macros require.
struct FaultCase {
    const char* name;
    std::function<void(sim::Faults&)> configure;
    std::function<void(DeviceTest&)> scenario;
};

class FaultTest : public DeviceTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, DoesWhatItSays) {
    sim::Options options;
    // The faults have to be set before start(), which hands the options to the device as it is
    // created.
    GetParam().configure(options.faults);
    start(options);
    GetParam().scenario(*this);
}

void silentLoader(DeviceTest& t) {
    t.enterLoader();  // the controller still restarts the module
    t.send(sim::LOADER_SYNC, syncPayload(), xorChecksum(syncPayload()));
    t.send(sim::SET_FLASH_PARAMS, kParams, xorChecksum(kParams));
    EXPECT_EQ(t.tool->readAvailable(milliseconds(300)), Bytes{});
    // Silence alone would also fit a loader that never heard the requests; the two recorded ones
    // show that it did.
    EXPECT_TRUE(t.device->waitUntil([&] { return t.device->requests().size() == 2; }, milliseconds(3000)));
}

// Requests are counted from 1, and a sync counts once despite its eight answers. So drop_response
// = 2 hits the first SET_FLASH_PARAMS, and the same request sent again as the third is answered.
void dropSecondResponse(DeviceTest& t) {
    t.enterLoader();
    t.send(sim::LOADER_SYNC, syncPayload(), xorChecksum(syncPayload()));  // request 1, sync counted
    EXPECT_EQ(countSyncAnswers(t), 8);
    t.send(sim::SET_FLASH_PARAMS, kParams, xorChecksum(kParams));  // request 2
    EXPECT_EQ(t.tool->readAvailable(milliseconds(300)), Bytes{});
    EXPECT_TRUE(answered(t.exchange(sim::SET_FLASH_PARAMS, kParams), sim::SET_FLASH_PARAMS, 0, 0));  // request 3
}

// Blocks are counted from 0, so error_on_block = 1 refuses the middle one of three. Block 0
// succeeds, block 1 reports the flash write error, and block 2 is a bad request because block 1 is
// still missing.
void errorOnBlockOne(DeviceTest& t) {
    t.syncLoader();
    ASSERT_TRUE(answered(t.exchange(sim::FLASH_DOWNLOAD_BEGIN, words({0x1000, 3, 1024, 0x1000})), sim::FLASH_DOWNLOAD_BEGIN, 0, 0));
    // The failed block is not taken, so the one after it is out of sequence.
    const uint8_t expected_error[3] = {0, sim::kErrorFlashWrite, sim::kErrorBadRequest};
    for (uint32_t seq = 0; seq < 3; ++seq) {
        // Each block is filled with its own number, which makes it recognisable in flash.
        const Bytes data(1024, static_cast<uint8_t>(seq));
        EXPECT_TRUE(answered(t.exchange(sim::FLASH_DOWNLOAD_DATA, blockPayload(seq, data), xorChecksum(data)),
                             sim::FLASH_DOWNLOAD_DATA, expected_error[seq] ? 1 : 0, expected_error[seq]))
            << "block " << seq;
    }
    const Bytes flash = t.device->flash();
    EXPECT_EQ(flash[0x1000], 0x00);
    // Blocks 1 and 2 would have left 0x01 and 0x02 at these places, so 0xFF shows that neither was
    // written.
    EXPECT_EQ(flash[0x1000 + 1024], 0xFF) << "the refused block was written";
    EXPECT_EQ(flash[0x1000 + 2048], 0xFF);
}

// Only the echoed command is wrong: status and error remain 0, and the third request is echoed
// correctly again.
void wrongEchoOnSecond(DeviceTest& t) {
    t.enterLoader();
    t.send(sim::LOADER_SYNC, syncPayload(), xorChecksum(syncPayload()));
    EXPECT_EQ(countSyncAnswers(t), 8);
    std::optional<Response> r = t.exchange(sim::FLASH_DOWNLOAD_BEGIN, words({0x1000, 1, 1024, 0x1000}));
    EXPECT_TRUE(answered(r, sim::FLASH_DOWNLOAD_DATA, 0, 0)) << "0x02 answered as 0x03";
    EXPECT_TRUE(answered(t.exchange(sim::SET_FLASH_PARAMS, kParams), sim::SET_FLASH_PARAMS, 0, 0));
}

// PROG itself counts as frame 0 and is acknowledged, as is frame 1; with no_ask_from_frame = 2 the
// acknowledgements stop at the frame after that. Each frame ends with 0xC0.
void noAskFromFrameTwo(DeviceTest& t) {
    t.tool->write(text("PROG\xC0"));
    EXPECT_EQ(t.tool->readExactly(kAsk.size()), kAsk);
    t.tool->write(Bytes{1, 0xC0});
    EXPECT_EQ(t.tool->readExactly(kAsk.size()), kAsk);
    t.tool->write(Bytes{2, 0xC0});
    t.tool->write(Bytes{3, 0xC0});
    EXPECT_EQ(t.tool->readAvailable(milliseconds(300)), Bytes{});
    EXPECT_TRUE(t.device->waitUntil([&] { return t.device->packages().size() == 3; }, milliseconds(3000)))
        << "the unacknowledged blocks are still taken";
}

// With no_ask_from_frame = 0 even the answer to PROG is missing, yet the mode still changes.
void noAskAtAll(DeviceTest& t) {
    t.tool->write(text("PROG\xC0"));
    EXPECT_EQ(t.tool->readAvailable(milliseconds(300)), Bytes{});
    EXPECT_EQ(t.device->mode(), sim::Mode::PackageLoader);
}

// The eight bytes of the answer arrive in two writes, 2 + 6. Waiting for one byte and then reading
// for just 5 ms collects the first write without running into the second.
void splitAsk(DeviceTest& t) {
    t.tool->write(text("PROG\xC0"));
    const Bytes first = t.tool->readExactly(1);
    const Bytes rest_of_first_write = t.tool->readAvailable(milliseconds(5));
    EXPECT_EQ(concat(first, rest_of_first_write), text("AS"));
    EXPECT_EQ(t.tool->readExactly(6), text("K106\r\n"));
}

// short_sync_requests = 1 limits the fault to the first sync: three answers, then the full eight
// for the next.
void shortFirstSync(DeviceTest& t) {
    t.enterLoader();
    t.send(sim::LOADER_SYNC, syncPayload(), xorChecksum(syncPayload()));
    EXPECT_EQ(countSyncAnswers(t), 3);
    t.send(sim::LOADER_SYNC, syncPayload(), xorChecksum(syncPayload()));
    EXPECT_EQ(countSyncAnswers(t), 8);
}

// Here short_sync_requests keeps its default, and each of the three syncs gets seven answers.
void shortEverySync(DeviceTest& t) {
    t.enterLoader();
    for (int i = 0; i < 3; ++i) {
        t.send(sim::LOADER_SYNC, syncPayload(), xorChecksum(syncPayload()));
        EXPECT_EQ(countSyncAnswers(t), 7) << "sync " << i;
    }
}

// The device can only be late, never early: the lower bound holds on any machine.
void delayedResponses(DeviceTest& t) {
    // The limit of nextResponse() is 3000 ms, so the delay of 400 ms does not make the sync fail.
    t.syncLoader();
    t.send(sim::SET_FLASH_PARAMS, kParams, xorChecksum(kParams));
    // 150 ms is well below the delay of 400 ms, so any byte seen here came too early.
    EXPECT_EQ(t.tool->readAvailable(milliseconds(150)), Bytes{});
    EXPECT_TRUE(answered(t.nextResponse(milliseconds(5000)), sim::SET_FLASH_PARAMS, 0, 0));
}

// The reader's frame stops after its first 100 bytes on the line; nothing follows.
void cutProgramFrame(DeviceTest& t) {
    t.syncLoader();
    // The fault leaves the loader's own responses whole; it is the running program's output that
    // is cut.
    EXPECT_TRUE(answered(t.runSettingsReader(), sim::RAM_DOWNLOAD_FINISH, 0, 0));
    // Read by count, because a frame without its closing 0xC0 would never be complete. The 100
    // bytes are the opening 0xC0 and 99 bytes of content.
    const Bytes cut = t.tool->readExactly(100);
    ASSERT_EQ(cut.size(), 100u);
    EXPECT_EQ(cut.front(), 0xC0);
    EXPECT_EQ(Bytes(cut.begin() + 1, cut.end()), Bytes(99, 0xFF));
    EXPECT_EQ(t.tool->readAvailable(milliseconds(300)), Bytes{});
}

// "TST\r\n" is five bytes: the fourth is the last one taken, and the line
// is gone before an answer could go out. The record stays readable.
void hangUpAfterFourBytes(DeviceTest& t) {
    t.tool->write(text("TST\r\n"));
    // The hang-up has to be seen before the checks below, or the later write could still find the
    // line open.
    ASSERT_TRUE(t.device->waitUntil([&] { return t.device->hungUp(); }, milliseconds(3000)));
    EXPECT_EQ(t.device->received(), text("TST\r"));
    EXPECT_EQ(t.tool->readAvailable(milliseconds(100)), Bytes{});
    EXPECT_THROW(t.tool->write(text("TST\r\n")), std::runtime_error) << "the tool's end must be hung up";
    // The request is complete only with its line feed, the fifth byte, which was not taken.
    EXPECT_TRUE(t.eventsOf(sim::Event::TestRequest).empty());
}

// The first request is answered; from its sixth byte on the device still
// acts (it records the second request) but sends nothing.
void silentAfterSixBytes(DeviceTest& t) {
    t.tool->write(text("TST\r\n"));
    // The first request is bytes 1 to 5, below the limit of 6. Its answer is read before more is
    // sent, so that it cannot be lost to the silence.
    EXPECT_EQ(t.tool->readExactly(sim::kTestAnswer.size()), text(sim::kTestAnswer));
    t.tool->write(text("TST\r\n"));
    EXPECT_TRUE(t.device->waitUntil([&] { return t.eventsOf(sim::Event::TestRequest).size() == 2; }, milliseconds(3000)));
    EXPECT_EQ(t.tool->readAvailable(milliseconds(300)), Bytes{});
}

// Only the first answer from the sixth byte on is late, by 600 ms.
void lateAnswerAfterSixBytes(DeviceTest& t) {
    t.tool->write(text("TST\r\n"));
    // The short limit of 300 ms matters here and in the last step: an answer delayed by 600 ms
    // would miss it.
    EXPECT_EQ(t.tool->readExactly(sim::kTestAnswer.size(), milliseconds(300)), text(sim::kTestAnswer));
    t.tool->write(text("TST\r\n"));
    // The second request brings the count past six bytes, so its answer is still on its way after
    // 300 ms and is picked up by the longer wait that follows.
    EXPECT_EQ(t.tool->readAvailable(milliseconds(300)), Bytes{});
    EXPECT_EQ(t.tool->readExactly(sim::kTestAnswer.size(), milliseconds(3000)), text(sim::kTestAnswer));
    t.tool->write(text("TST\r\n"));
    EXPECT_EQ(t.tool->readExactly(sim::kTestAnswer.size(), milliseconds(300)), text(sim::kTestAnswer));
}

// Each entry switches on one fault, with the numbers its scenario is written for; a changed value
// needs a change in the scenario too. The entry's name becomes the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(
    Options, FaultTest,
    ::testing::Values(FaultCase{"SilentLoader", [](sim::Faults& f) { f.silent_loader = true; }, silentLoader},
                      FaultCase{"DropResponse", [](sim::Faults& f) { f.drop_response = 2; }, dropSecondResponse},
                      FaultCase{"ErrorOnBlock", [](sim::Faults& f) { f.error_on_block = 1; }, errorOnBlockOne},
                      FaultCase{"WrongEchoOn", [](sim::Faults& f) { f.wrong_echo_on = 2; }, wrongEchoOnSecond},
                      FaultCase{"NoAskFromFrame", [](sim::Faults& f) { f.no_ask_from_frame = 2; }, noAskFromFrameTwo},
                      FaultCase{"NoAskFromProg", [](sim::Faults& f) { f.no_ask_from_frame = 0; }, noAskAtAll},
                      FaultCase{"SplitAsk", [](sim::Faults& f) { f.split_ask = true; }, splitAsk},
                      FaultCase{"ShortSyncOnce",
                                [](sim::Faults& f) {
                                    f.sync_answers = 3;
                                    f.short_sync_requests = 1;
                                },
                                shortFirstSync},
                      FaultCase{"ShortSyncAlways", [](sim::Faults& f) { f.sync_answers = 7; }, shortEverySync},
                      FaultCase{"ResponseDelay", [](sim::Faults& f) { f.response_delay_ms = 400; }, delayedResponses},
                      FaultCase{"CutProgramFrame", [](sim::Faults& f) { f.cut_program_frame = 100; }, cutProgramFrame},
                      FaultCase{"HangUpAfterBytes", [](sim::Faults& f) { f.hang_up_after_bytes = 4; }, hangUpAfterFourBytes},
                      FaultCase{"SilentAfterBytes", [](sim::Faults& f) { f.silent_after_bytes = 6; }, silentAfterSixBytes},
                      FaultCase{"LateAnswerAfterBytes",
                                [](sim::Faults& f) {
                                    f.late_answer_after_bytes = 6;
                                    f.late_answer_ms = 600;
                                },
                                lateAnswerAfterSixBytes}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
