// Serial ports and their USB identity read from a sysfs tree built in a
// temporary directory with the kernel's layout.
#include "ports/sysfs_ports.h"

#include <gtest/gtest.h>

#include <functional>

#include "fake_sysfs.h"

namespace {

// Each test builds a small fake sysfs tree and reads it back through the port code. A table pairs
// a function that fills the tree with a port name and the identity expected, an empty optional
// meaning that none may be found, and one parameterised test runs every case through
// UsbIdentityFromSysfs. A separate test puts several ttys in one tree and checks which of them
// SysfsSerialPorts returns, in what order and with which identities.
const std::string kUsbDevice = "devices/pci0000:00/0000:00:14.0/usb1/1-2";
// The interface is a child of the device directory, while the identity files are written into the
// device itself, so a lookup starting at the tty has to climb.
const std::string kInterface = kUsbDevice + "/1-2:1.0";

struct SysfsCase {
    const char* title;
    std::function<void(FakeSysfs&)> build;
    const char* port;
    std::optional<UsbIdentity> expected;
};

class SysfsUsbTable : public testing::TestWithParam<SysfsCase> {};

TEST_P(SysfsUsbTable, ReadsTheIdentityAboveTheInterface) {
    FakeSysfs tree;
    GetParam().build(tree);
    const std::optional<UsbIdentity> got = UsbIdentityFromSysfs(tree.root(), GetParam().port);
    // Stops the test on a mismatch, so the body below never dereferences an empty expected value.
    ASSERT_EQ(got.has_value(), GetParam().expected.has_value());
    if (got) {
        EXPECT_EQ(got->vendorId, GetParam().expected->vendorId);
        EXPECT_EQ(got->productId, GetParam().expected->productId);
        EXPECT_EQ(got->serialNumber, GetParam().expected->serialNumber);
    }
}

// A null serial leaves the file out altogether, and the identity then carries an empty string.
// Values end in a newline, as sysfs attributes do, and the expected ones have it stripped.
void PelorusDevice(FakeSysfs& t, const char* serial) {
    t.addTty("ttyACM0", kInterface);
    t.write(kUsbDevice + "/idVendor", "2184\n");
    t.write(kUsbDevice + "/idProduct", "0011\n");
    if (serial) t.write(kUsbDevice + "/serial", serial);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SysfsUsbTable,
    testing::Values(
        SysfsCase{"device with serial", [](FakeSysfs& t) { PelorusDevice(t, "00042\n"); }, "ttyACM0",
                  UsbIdentity{0x2184, 0x0011, "00042"}},
        SysfsCase{"device without serial", [](FakeSysfs& t) { PelorusDevice(t, nullptr); }, "ttyACM0",
                  UsbIdentity{0x2184, 0x0011, ""}},
        SysfsCase{"serial adapter one level deeper",
                  [](FakeSysfs& t) {
                      // Here the tty's device is a directory below the interface, so the identity
                      // files lie two levels up instead of one.
                      t.addTty("ttyUSB0", kInterface + "/ttyUSB0");
                      t.write(kUsbDevice + "/idVendor", "0403\n");
                      t.write(kUsbDevice + "/idProduct", "6001\n");
                      t.write(kUsbDevice + "/serial", "A5XK3RJT\n");
                  },
                  "ttyUSB0", UsbIdentity{0x0403, 0x6001, "A5XK3RJT"}},
        SysfsCase{"built-in port", [](FakeSysfs& t) { t.addTty("ttyS0", "devices/platform/serial8250"); },
                  "ttyS0", std::nullopt},
        SysfsCase{"port not in sysfs", [](FakeSysfs& t) { PelorusDevice(t, "1\n"); }, "ttyACM9", std::nullopt},
        SysfsCase{"identity that is not hexadecimal",
                  [](FakeSysfs& t) {
                      t.addTty("ttyACM0", kInterface);
                      // The product stays valid, so the vendor alone makes the whole identity
                      // absent.
                      t.write(kUsbDevice + "/idVendor", "zz\n");
                      t.write(kUsbDevice + "/idProduct", "0011\n");
                  },
                  "ttyACM0", std::nullopt},
        SysfsCase{"a path is no port name", [](FakeSysfs& t) { PelorusDevice(t, "1\n"); }, "../tty/ttyACM0",
                  std::nullopt}),
    [](const testing::TestParamInfo<SysfsCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names: "built-in port"
        // becomes built_in_port. Other punctuation in a title would need replacing too.
        std::string name;
        for (const char* p = info.param.title; *p; ++p) name += *p == ' ' || *p == '-' ? '_' : *p;
        return name;
    });

// The listing: ttys with a device behind them, by name, with identities;
// consoles and UART placeholders left out.
TEST(SysfsSerialPorts, ListsRealPortsByName) {
    FakeSysfs tree;
    // Added ahead of ttyACM1 but expected last, so creation order cannot pass for sorting.
    tree.addUsbPort("ttyUSB0", "devices/usb1/1-3", "0403", "6001", "A5XK3RJT");
    tree.addUsbPort("ttyACM1", "devices/usb1/1-2", "2184", "0011", "1024");
    tree.addTty("ttyS0", "devices/platform/serial8250/ttyS0");
    tree.write("class/tty/ttyS0/type", "4\n");
    tree.addTty("ttyS1", "devices/platform/serial8250/ttyS1");
    // Apart from its name, ttyS1 differs from ttyS0 only in this value: 0 drops it from the list,
    // 4 keeps it.
    tree.write("class/tty/ttyS1/type", "0\n");
    tree.write("class/tty/tty0/dev", "4:0\n");  // a console: no device behind it

    const std::vector<PortRecord> ports = SysfsSerialPorts(tree.root());
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].portName, "ttyACM1");
    EXPECT_TRUE(IsPelorusPort(ports[0]));
    EXPECT_EQ(ports[0].serialNumber, "1024");
    EXPECT_EQ(ports[1].portName, "ttyS0");
    EXPECT_FALSE(ports[1].hasVendorId);
    EXPECT_EQ(ports[2].portName, "ttyUSB0");
    EXPECT_EQ(ports[2].vendorId, 0x0403);
    EXPECT_EQ(ports[2].serialNumber, "A5XK3RJT");

    // A missing tree gives an empty list.
    EXPECT_TRUE(SysfsSerialPorts(tree.root() + "/nowhere").empty());
}

}  // namespace
