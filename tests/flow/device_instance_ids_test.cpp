// Reading a Windows serial port's device IDs: which hardware IDs are the
// device's, where the serial number sits in the instance ID, and the record
// the port list gets from both.
#include "ports/device_instance_ids.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceInstanceIds, HardwareIdMatchesByItsFirst21CharactersInAnyCase) {
    const struct {
        const char* hardwareId;
        bool matches;
    } cases[] = {
        {"USB\\VID_2184&PID_0011", true},
        {"USB\\VID_2184&PID_0011&REV_0100", true},
        {"usb\\vid_2184&pid_0011&rev_0100", true},
        {"USB\\VID_2184&PID_0011&MI_00", true},  // an interface of a composite device
        {"USB\\VID_2184&PID_0012", false},
        {"USB\\VID_0403&PID_6001", false},
        {"USB\\VID_2184&PID_001", false},  // cut short
        {"FTDIBUS\\VID_2184+PID_0011", false},
        {"ACPI\\PNP0501", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPelorusHardwareId(c.hardwareId), c.matches) << c.hardwareId;
}

TEST(DeviceInstanceIds, SerialTextFollowsTheFirstProductMarker) {
    const struct {
        const char* instanceId;
        const char* serial;
    } cases[] = {
        {"USB\\VID_2184&PID_0011\\1024", "1024"},
        {"USB\\VID_2184&PID_0011\\00042", "00042"},
        {"USB\\VID_2184&PID_0011\\", ""},
        // The first marker counts, even where the serial holds another.
        {"USB\\VID_2184&PID_0011\\70011\\5", "70011\\5"},
        // No marker: only the first four characters go.
        {"USB\\VID_2184&PID_0011&MI_00\\6&1A2B&0&0000", "VID_2184&PID_0011&MI_00\\6&1A2B&0&0000"},
        {"ABC", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SerialTextOfInstanceId(c.instanceId), c.serial) << c.instanceId;
}

// Records go through the same list as Linux's: the serial text decides the
// entry, or ends the list.
TEST(DeviceInstanceIds, RecordsMakeTheSharedPortList) {
    const std::vector<PortRecord> ports = {
        PortRecordOfDevice("ACPI\\PNP0501", "ACPI\\PNP0501\\1", "COM1"),
        PortRecordOfDevice("usb\\vid_2184&pid_0011&rev_0100", "USB\\VID_2184&PID_0011\\00042", "COM5"),
        PortRecordOfDevice("USB\\VID_0403&PID_6001&REV_0600", "USB\\VID_0403&PID_6001\\A10KZP7", "COM3"),
        PortRecordOfDevice("USB\\VID_2184&PID_0011", "USB\\VID_2184&PID_0011\\7", "COM9"),
        PortRecordOfDevice("USB\\VID_2184&PID_0011&MI_00", "USB\\VID_2184&PID_0011&MI_00\\6&1A2B&0&0000", "COM4"),
        PortRecordOfDevice("USB\\VID_2184&PID_0011", "USB\\VID_2184&PID_0011\\8", "COM6"),
    };
    EXPECT_FALSE(ports[0].hasVendorId);
    EXPECT_TRUE(ports[2].hasVendorId && ports[2].hasProductId);
    EXPECT_EQ(ports[2].vendorId, 0x0403);
    EXPECT_EQ(ports[2].productId, 0x6001);

    const PortListResult list = BuildPortList(ports);
    EXPECT_EQ(list.items, (std::vector<std::string>{"COM5 (SN: 42)", "COM9 (SN: 7)"}));
    EXPECT_TRUE(list.failed);
    EXPECT_EQ(list.error, "'VID_2184&PID_0011&MI_00\\6&1A2B&0&0000' is not a valid integer value");
}

}  // namespace
