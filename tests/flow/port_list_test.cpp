// The port list as a pure function: which ports are listed, their entry
// text, and where a serial number that is no integer ends the list. The
// window's port box and `pelorus-wifi ports` both show this list.
#include "ports/port_list.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

// Marks both ids as present, so a port made here can differ from a listed one only in its id
// values, its name or its serial number.
PortRecord OtherPort(const std::string& name, uint16_t vendor, uint16_t product, const std::string& serial) {
    PortRecord r;
    r.portName = name;
    r.hasVendorId = r.hasProductId = true;
    r.vendorId = vendor;
    r.productId = product;
    r.serialNumber = serial;
    return r;
}

PortRecord PelorusPort(const std::string& name, const std::string& serial) {
    return OtherPort(name, kPelorusVendorId, kPelorusProductId, serial);
}

// The presence flags and ids keep whatever defaults PortRecord gives them; the built-in port cases
// rest on those defaults not matching.
PortRecord BuiltInPort(const std::string& name) {
    PortRecord r;
    r.portName = name;  // no USB identity at all
    return r;
}

// One row of the table: the ports go in as given, and items is compared even when an error is
// expected, since entries before the bad serial stay.
struct PortListCase {
    const char* title;
    std::vector<PortRecord> ports;
    std::vector<std::string> items;
    std::string error;  // empty: no error
};

class PortListTable : public testing::TestWithParam<PortListCase> {};

TEST_P(PortListTable, ListsMatchingPortsInOrder) {
    const PortListCase& c = GetParam();
    const PortListResult result = BuildPortList(c.ports);
    // Whole vectors are compared, so order and count matter too: serials "1", "x2", "3" must leave
    // just the ttyACM0 entry, with ttyACM2 never reached.
    EXPECT_EQ(result.items, c.items);
    // The flag is derived from the error text, so a row cannot describe a failure without a
    // message.
    EXPECT_EQ(result.failed, !c.error.empty());
    EXPECT_EQ(result.error, c.error);
}

// The range rows sit on both sides of the limit: 2147483647 is listed, 2147483648 is refused. A
// bad serial counts only on a matching port: "0001A" on a foreign one is passed over and the next
// port is still listed.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortListTable,
    testing::Values(
        PortListCase{"nothing attached", {}, {}, {}},
        PortListCase{"leading zeros dropped", {PelorusPort("ttyACM5", "00042")}, {"ttyACM5 (SN: 42)"}, {}},
        PortListCase{"signed 32-bit maximum", {PelorusPort("ttyACM0", "2147483647")},
                     {"ttyACM0 (SN: 2147483647)"}, {}},
        PortListCase{"above the 32-bit range", {PelorusPort("ttyACM0", "2147483648")}, {},
                     "'2147483648' is not a valid integer value"},
        PortListCase{"letters in the serial", {PelorusPort("ttyACM0", "12AB")}, {},
                     "'12AB' is not a valid integer value"},
        PortListCase{"no serial number", {PelorusPort("ttyACM0", "")}, {}, "'' is not a valid integer value"},
        PortListCase{"negative serial keeps its sign", {PelorusPort("ttyACM0", "-7")}, {"ttyACM0 (SN: -7)"}, {}},
        PortListCase{"other vendor", {OtherPort("ttyUSB0", 0x0403, 0x0011, "1")}, {}, {}},
        PortListCase{"other product", {OtherPort("ttyACM0", 0x2184, 0x0012, "1")}, {}, {}},
        PortListCase{"built-in port", {BuiltInPort("ttyS0")}, {}, {}},
        PortListCase{"foreign port with a bad serial is not examined",
                     {OtherPort("ttyUSB0", 0x10C4, 0xEA60, "0001A"), PelorusPort("ttyACM0", "5")},
                     {"ttyACM0 (SN: 5)"}, {}},
        PortListCase{"two devices keep enumeration order",
                     {PelorusPort("ttyACM3", "300"), BuiltInPort("ttyS0"), PelorusPort("ttyACM1", "100")},
                     {"ttyACM3 (SN: 300)", "ttyACM1 (SN: 100)"}, {}},
        PortListCase{"a bad serial ends the list, earlier entries stay",
                     {PelorusPort("ttyACM0", "1"), PelorusPort("ttyACM1", "x2"), PelorusPort("ttyACM2", "3")},
                     {"ttyACM0 (SN: 1)"}, "'x2' is not a valid integer value"}),
    [](const testing::TestParamInfo<PortListCase>& info) {
        // GoogleTest takes only letters, digits and underscores in these names, and they must be
        // unique: "signed 32-bit maximum" becomes "signed_32_bit_maximum". Titles that differ only
        // in punctuation would collide.
        std::string name;
        // The cast matters because isalnum is undefined for negative values other than EOF, which
        // a plain char may hold.
        for (const char* p = info.param.title; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(PortListItem, FormatsNameAndSerial) {
    EXPECT_EQ(PortListItem("COM7", 1024), "COM7 (SN: 1024)");
    // The minimum is written as a subtraction because 2147483648 does not fit a 32-bit int, so
    // negating that literal would not give an int expression.
    EXPECT_EQ(PortListItem("ttyACM0", -2147483647 - 1), "ttyACM0 (SN: -2147483648)");
}

}  // namespace
