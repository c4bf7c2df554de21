// Devices coming and going: the bookkeeping by a table, and the source on a
// sysfs tree of the test's own, changed while it watches.
#include "devices/device_arrivals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "fake_sysfs.h"

namespace {

using Kind = DeviceArrival::Kind;

PortRecord pelorus(const std::string& port, const std::string& serial) {
    return {port, true, kPelorusVendorId, true, kPelorusProductId, serial};
}

TEST(PortPresence, ChangesBetweenListings) {
    const PortRecord other{"ttyUSB0", true, 0x0403, true, 0x6001, "A5XK"};
    const struct {
        const char* title;
        std::vector<PortRecord> ports;
        std::vector<DeviceArrival> changes;
    } steps[] = {
        {"the first listing: the Pelorus ports there", {other, pelorus("ttyACM1", "7"), pelorus("ttyACM0", "x")},
         {{Kind::Appeared, "ttyACM1", "7", "/devs/ttyACM1"}, {Kind::Appeared, "ttyACM0", "x", "/devs/ttyACM0"}}},
        {"nothing changed", {pelorus("ttyACM0", "x"), pelorus("ttyACM1", "7"), other}, {}},
        {"one went, one came",
         {pelorus("ttyACM1", "7"), pelorus("ttyACM2", "")},
         {{Kind::Gone, "ttyACM0", "x", "/devs/ttyACM0"}, {Kind::Appeared, "ttyACM2", "", "/devs/ttyACM2"}}},
        {"another device on the same port",
         {pelorus("ttyACM1", "8"), pelorus("ttyACM2", "")},
         {{Kind::Gone, "ttyACM1", "7", "/devs/ttyACM1"}, {Kind::Appeared, "ttyACM1", "8", "/devs/ttyACM1"}}},
        {"all gone", {other}, {{Kind::Gone, "ttyACM1", "8", "/devs/ttyACM1"}, {Kind::Gone, "ttyACM2", "", "/devs/ttyACM2"}}},
    };
    PortPresence presence("/devs");
    for (const auto& step : steps) EXPECT_EQ(presence.relisted(step.ports), step.changes) << step.title;
}

TEST(PortPresence, RemovedPortIsGoneOnceAndBackOnTheNextListing) {
    PortPresence presence("");
    presence.relisted({pelorus("COM7", "1024")});
    EXPECT_EQ(presence.removed("COM7"), (DeviceArrival{Kind::Gone, "COM7", "1024", "COM7"}));
    EXPECT_EQ(presence.removed("COM7"), std::nullopt);
    EXPECT_EQ(presence.removed("COM9"), std::nullopt);  // never a Pelorus port
    // Reported removed, though listed again as it was: plugged in again.
    EXPECT_EQ(presence.relisted({pelorus("COM7", "1024")}),
              (std::vector<DeviceArrival>{{Kind::Appeared, "COM7", "1024", "COM7"}}));
}

// next() with a limit, so a source that misses a change fails the test
// instead of hanging it.
std::optional<DeviceArrival> nextWithin(DeviceArrivals& source, std::future<std::optional<DeviceArrival>>& pending) {
    if (!pending.valid()) pending = std::async(std::launch::async, [&source] { return source.next(); });
    if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "no change reported";
        return std::nullopt;
    }
    return pending.get();
}

TEST(DeviceArrivals, TreeChangesReportedAsTheyHappen) {
    FakeSysfs tree;
    tree.plugUsbPort("ttyACM0", "devices/usb1/1-1", "2184", "0011", "1024");
    tree.plugUsbPort("ttyUSB0", "devices/usb1/1-2", "0403", "6001", "A5XK");  // another maker's: never reported
    std::string error;
    const std::unique_ptr<DeviceArrivals> source =
        watch_device_arrivals({tree.root(), tree.root() + "/dev"}, error);
    ASSERT_TRUE(source) << error;
    std::future<std::optional<DeviceArrival>> pending;
    const std::string dev = tree.root() + "/dev/";

    EXPECT_EQ(nextWithin(*source, pending), (DeviceArrival{Kind::Appeared, "ttyACM0", "1024", dev + "ttyACM0"}));
    tree.plugUsbPort("ttyACM1", "devices/usb1/1-3", "2184", "0011", "");
    EXPECT_EQ(nextWithin(*source, pending), (DeviceArrival{Kind::Appeared, "ttyACM1", "", dev + "ttyACM1"}));
    // Pulled out and plugged in again before the source looks: both are told.
    tree.unplug("ttyACM0", "devices/usb1/1-1");
    tree.plugUsbPort("ttyACM0", "devices/usb1/1-1", "2184", "0011", "1024");
    EXPECT_EQ(nextWithin(*source, pending), (DeviceArrival{Kind::Gone, "ttyACM0", "1024", dev + "ttyACM0"}));
    EXPECT_EQ(nextWithin(*source, pending), (DeviceArrival{Kind::Appeared, "ttyACM0", "1024", dev + "ttyACM0"}));
    tree.unplug("ttyUSB0", "devices/usb1/1-2");
    tree.unplug("ttyACM1", "devices/usb1/1-3");
    EXPECT_EQ(nextWithin(*source, pending), (DeviceArrival{Kind::Gone, "ttyACM1", "", dev + "ttyACM1"}));

    // Stopped from another thread while it waits.
    pending = std::async(std::launch::async, [&source] { return source->next(); });
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    source->stop();
    EXPECT_EQ(nextWithin(*source, pending), std::nullopt);
    EXPECT_EQ(source->next(), std::nullopt);
    EXPECT_EQ(source->error(), "");
}

// The system's own notifications (udev's monitor): started, waiting for a
// device that does not come, stopped from another thread. Skipped where
// the system gives no udev monitor (a container without netlink).
TEST(DeviceArrivals, SystemSourceWaitsAndStops) {
    std::string error;
    const std::unique_ptr<DeviceArrivals> source = watch_device_arrivals({}, error);
    if (!source) GTEST_SKIP() << error;
    auto pending = std::async(std::launch::async, [&source] {
        // A Pelorus device on this machine would be reported first.
        std::optional<DeviceArrival> arrival;
        while ((arrival = source->next())) {
        }
        return arrival;
    });
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    source->stop();
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(pending.get(), std::nullopt);
    EXPECT_EQ(source->error(), "");
}

TEST(DeviceArrivals, TreeWithoutPortsFolderIsRefused) {
    std::string error;
    EXPECT_EQ(watch_device_arrivals({"/nonexistent-pelorus-tree", ""}, error), nullptr);
    EXPECT_EQ(error, "Не удалось следить за папкой /nonexistent-pelorus-tree/class/tty: No such file or directory");
}

}  // namespace
