// Line timing: the pacer's arithmetic, and that a paced device never delivers
// faster than the line would.
#include "device_fixture.h"

#include "sim/line_pacer.h"
#include "sim/protocol.h"

namespace {

using namespace std::chrono;
using Clock = sim::LinePacer::Clock;

struct PacerCase {
    int rate;
    nanoseconds byte_time;
};

class PacerTest : public ::testing::TestWithParam<PacerCase> {};

TEST_P(PacerTest, TenBitTimesPerByteAndBytesFollowEachOther) {
    const PacerCase& c = GetParam();
    sim::LinePacer pacer(c.rate);
    EXPECT_EQ(pacer.byteTime(), c.byte_time);
    const Clock::time_point t0 = Clock::time_point{} + seconds(100);
    EXPECT_EQ(pacer.doneAt(t0, 0), t0 + c.byte_time);
    EXPECT_EQ(pacer.doneAt(t0, 9), t0 + 10 * c.byte_time);
    EXPECT_EQ(pacer.throughBy(t0, 10, t0 + 3 * c.byte_time + c.byte_time / 2), c.rate ? 3u : 10u);
    EXPECT_EQ(pacer.throughBy(t0, 10, t0 - nanoseconds(1)), 0u);

    // Bytes handed over while the line is still busy wait for it.
    pacer.advance(t0, 10);
    const Clock::time_point early = t0 + c.byte_time;
    EXPECT_EQ(pacer.doneAt(early, 0), t0 + 11 * c.byte_time);
    EXPECT_EQ(pacer.throughBy(early, 5, t0 + 10 * c.byte_time), c.rate ? 0u : 5u);
    // After a pause the line starts afresh from the hand-over.
    const Clock::time_point later = t0 + seconds(5);
    EXPECT_EQ(pacer.doneAt(later, 0), later + c.byte_time);
}

INSTANTIATE_TEST_SUITE_P(Rates, PacerTest,
                         ::testing::Values(PacerCase{9600, nanoseconds(1'041'666)}, PacerCase{115200, nanoseconds(86'805)},
                                           PacerCase{0, nanoseconds(0)}));

// 1 request of 46 bytes in, 8 answers of 12 bytes out: at 9600 baud that is
// 142 byte times, 148 ms. The lower bound cannot fail on a slow machine.
TEST_F(DeviceTest, PacedSyncTakesAtLeastTheLineTime) {
    sim::Options options;
    options.line_rate = 9600;
    start(options);
    enterLoader();
    const Bytes request = requestFrame(sim::LOADER_SYNC, syncPayload(), xorChecksum(syncPayload()));
    const auto t0 = steady_clock::now();
    tool->write(request);
    const Bytes answers = tool->readExactly(8 * 12, milliseconds(5000));
    const auto elapsed = steady_clock::now() - t0;
    ASSERT_EQ(answers.size(), 8u * 12);
    const auto line_time = nanoseconds(1'041'666) * static_cast<long>(request.size() + answers.size());
    EXPECT_GE(elapsed, line_time) << duration_cast<milliseconds>(elapsed).count() << " ms";
    EXPECT_LT(elapsed, seconds(10));
}

}  // namespace
