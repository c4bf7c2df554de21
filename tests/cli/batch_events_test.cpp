// The hand-off from a batch's threads to the one that draws: nothing lost,
// nothing reordered, a waiting batch woken by what comes.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "cli/batch_events.h"

namespace {

TEST(BatchEvents, TakenAllAtOnceInTheOrderPushed) {
    EventQueue queue;
    queue.push(DeviceEvent::of(DeviceEvent::Kind::Line, 1, "@progress 5"));
    DeviceEvent ended = DeviceEvent::of(DeviceEvent::Kind::Ended, 1);
    ended.end = {ProcessEnd::Kind::Signalled, 0, "SIGKILL"};
    queue.push(std::move(ended));
    queue.push(DeviceEvent::of(DeviceEvent::Kind::ArrivalsEnded, 0, "udev gone"));

    const std::deque<DeviceEvent> taken = queue.take(std::chrono::milliseconds(0));
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].kind, DeviceEvent::Kind::Line);
    EXPECT_EQ(taken[0].device, 1u);
    EXPECT_EQ(taken[0].line, "@progress 5");
    EXPECT_EQ(taken[1].kind, DeviceEvent::Kind::Ended);
    EXPECT_EQ(taken[1].end.kind, ProcessEnd::Kind::Signalled);
    EXPECT_EQ(taken[1].end.name, "SIGKILL");
    EXPECT_EQ(taken[2].kind, DeviceEvent::Kind::ArrivalsEnded);
    EXPECT_EQ(taken[2].line, "udev gone");
    // Taken once: a tick with nothing new finds nothing.
    EXPECT_TRUE(queue.take(std::chrono::milliseconds(0)).empty());
}

// Each device's reader pushes from its own thread while the batch waits
// without a limit (no device at work ticks): every line reaches it, each
// device's in its own order.
TEST(BatchEvents, EveryThreadsEventsReachTheWaitingBatchInTheirOrder) {
    constexpr size_t kDevices = 4, kLines = 200;
    EventQueue queue;
    std::vector<std::thread> readers;
    for (size_t device = 0; device < kDevices; ++device)
        readers.emplace_back([&queue, device] {
            for (size_t i = 0; i < kLines; ++i)
                queue.push(DeviceEvent::of(DeviceEvent::Kind::Line, device, std::to_string(i)));
        });
    std::map<size_t, std::vector<std::string>> heard;
    for (size_t got = 0; got < kDevices * kLines;)
        for (const DeviceEvent& event : queue.take(std::nullopt)) {
            heard[event.device].push_back(event.line);
            ++got;
        }
    for (std::thread& reader : readers) reader.join();

    std::vector<std::string> in_order;
    for (size_t i = 0; i < kLines; ++i) in_order.push_back(std::to_string(i));
    ASSERT_EQ(heard.size(), kDevices);
    for (const auto& [device, lines] : heard) EXPECT_EQ(lines, in_order) << "device " << device;
}

}  // namespace
