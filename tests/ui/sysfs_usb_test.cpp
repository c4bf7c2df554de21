// The USB identity of a tty read from a sysfs tree (built in a temporary
// directory with the layout of the kernel's: class/tty/<port>/device is a
// link to the USB interface, whose parent holds idVendor, idProduct, serial).
#include "ui/platform/SysfsUsb.h"
#include "ui_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds a throwaway directory tree for each case and asks UsbIdentityFromSysfs for the identity
// of one port in it. The case's builder first links a tty to a target directory with AddTty, then
// puts attribute files above it with Write. The test compares whether an identity was found and,
// if so, its three fields. The tree is deleted with its QTemporaryDir when the test ends.
class SysfsTree {
public:
    SysfsTree() { EXPECT_TRUE(dir_.isValid()); }
    QString Root() const { return dir_.path(); }

    // A tty whose device link points at `target` (relative to the root).
    void AddTty(const QString& port, const QString& target) {
        const QString ttyDir = Root() + "/class/tty/" + port;
        ASSERT_TRUE(QDir().mkpath(ttyDir));
        // The target must exist for the link to resolve; mkpath also succeeds when the directory
        // is already there.
        ASSERT_TRUE(QDir().mkpath(Root() + "/" + target));
        ASSERT_TRUE(QFile::link(Root() + "/" + target, ttyDir + "/device"));
    }
    // The path is relative to the root and missing parent folders are created. The text is stored
    // as given, so callers add the trailing newline themselves; the file is closed, and so
    // flushed, when f goes out of scope.
    void Write(const QString& path, const QByteArray& text) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(Root() + "/" + path).path()));
        QFile f(Root() + "/" + path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

private:
    QTemporaryDir dir_;
};

const QString kUsbDevice = "devices/pci0000:00/0000:00:14.0/usb1/1-2";
const QString kInterface = kUsbDevice + "/1-2:1.0";

struct SysfsCase {
    const char* title;
    std::function<void(SysfsTree&)> build;
    const char* port;
    std::optional<UsbIdentity> expected;
};

class SysfsUsbTable : public testing::TestWithParam<SysfsCase> {};

TEST_P(SysfsUsbTable, ReadsTheIdentityAboveTheInterface) {
    SysfsTree tree;
    GetParam().build(tree);
    const std::optional<UsbIdentity> got = UsbIdentityFromSysfs(tree.Root(), GetParam().port);
    // Fatal on mismatch, so the block below can dereference expected whenever got holds a value.
    ASSERT_EQ(got.has_value(), GetParam().expected.has_value());
    if (got) {
        EXPECT_EQ(got->vendorId, GetParam().expected->vendorId);
        EXPECT_EQ(got->productId, GetParam().expected->productId);
        EXPECT_EQ(got->serialNumber, GetParam().expected->serialNumber);
    }
}

// A null serial writes no file at all, unlike an empty one, which would create an empty file.
void PelorusDevice(SysfsTree& t, const QByteArray& serial) {
    t.AddTty("ttyACM0", kInterface);
    t.Write(kUsbDevice + "/idVendor", "2184\n");
    t.Write(kUsbDevice + "/idProduct", "0011\n");
    if (!serial.isNull())
        t.Write(kUsbDevice + "/serial", serial);
}

// The "../tty/ttyACM0" row leads back to the entry that PelorusDevice created, so nullopt there
// has to come from refusing the name, not from a missing file.
INSTANTIATE_TEST_SUITE_P(
    Cases, SysfsUsbTable,
    testing::Values(
        SysfsCase{"device with serial", [](SysfsTree& t) { PelorusDevice(t, "00042\n"); }, "ttyACM0",
                  UsbIdentity{0x2184, 0x0011, "00042"}},
        SysfsCase{"device without serial", [](SysfsTree& t) { PelorusDevice(t, QByteArray()); }, "ttyACM0",
                  UsbIdentity{0x2184, 0x0011, ""}},
        SysfsCase{"serial adapter one level deeper",
                  [](SysfsTree& t) {
                      // The link ends one directory below the interface, so idVendor lies two
                      // levels above the target instead of one.
                      t.AddTty("ttyUSB0", kInterface + "/ttyUSB0");
                      t.Write(kUsbDevice + "/idVendor", "0403\n");
                      t.Write(kUsbDevice + "/idProduct", "6001\n");
                      t.Write(kUsbDevice + "/serial", "A5XK3RJT\n");
                  },
                  "ttyUSB0", UsbIdentity{0x0403, 0x6001, "A5XK3RJT"}},
        SysfsCase{"built-in port", [](SysfsTree& t) { t.AddTty("ttyS0", "devices/platform/serial8250"); },
                  "ttyS0", std::nullopt},
        SysfsCase{"port not in sysfs", [](SysfsTree& t) { PelorusDevice(t, "1\n"); }, "ttyACM9", std::nullopt},
        SysfsCase{"identity that is not hexadecimal",
                  [](SysfsTree& t) {
                      t.AddTty("ttyACM0", kInterface);
                      // The product id is valid hexadecimal here; one unreadable id is enough to
                      // drop the whole identity.
                      t.Write(kUsbDevice + "/idVendor", "zz\n");
                      t.Write(kUsbDevice + "/idProduct", "0011\n");
                  },
                  "ttyACM0", std::nullopt},
        SysfsCase{"a path is no port name", [](SysfsTree& t) { PelorusDevice(t, "1\n"); }, "../tty/ttyACM0",
                  std::nullopt}),
    [](const testing::TestParamInfo<SysfsCase>& info) {
        std::string name;
        // GoogleTest names can't hold spaces or hyphens: "built-in port" becomes built_in_port.
        // Titles must stay distinct after this replacement.
        for (const char* p = info.param.title; *p; ++p)
            name += *p == ' ' || *p == '-' ? '_' : *p;
        return name;
    });

}  // namespace
