// The port list as a pure function: which ports are listed, their entry
// text, and where a serial number that is no integer ends the list.
#include "ui/platform/Errors.h"
#include "ui/platform/PortList.h"
#include "ui/platform/StrToInt.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>

namespace {

// Every field but the name keeps its PortRecord default. The cases use it alone, where the list
// stays empty, and between two matching ports, where it must leave their order untouched.
PortRecord BuiltInPort(const QString& name) {
    PortRecord r;
    r.portName = name;  // no USB identity at all
    return r;
}

// One row of the table: the ports in enumeration order and the whole outcome expected from them. A
// non-empty error also means that the result must be flagged as failed, so a row cannot ask for a
// failure without a text.
struct PortListCase {
    const char* title;
    std::vector<PortRecord> ports;
    QStringList items;
    QString error;  // empty: no error
};

class PortListTable : public testing::TestWithParam<PortListCase> {};

TEST_P(PortListTable, ListsMatchingPortsInOrder) {
    const PortListCase& c = GetParam();
    const PortListResult result = BuildPortList(c.ports);
    // Items are compared on failure too, since entries made before the bad serial remain: serials
    // "1", "x2", "3" give only the ttyACM0 entry, and the third port is not listed although its
    // serial is good.
    EXPECT_EQ(result.items, c.items);
    EXPECT_EQ(result.failed, !c.error.isEmpty());
    EXPECT_EQ(result.error, c.error);
}

// The serial is checked as a number and printed from it: "00042" becomes 42, 2147483647 still
// fits, and 2147483648 ends the list with an error.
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
        // GoogleTest wants parameter names that are unique and free of blanks and punctuation, so
        // "signed 32-bit maximum" becomes signed_32_bit_maximum. Two titles that differ only in
        // punctuation would collide.
        std::string name;
        for (const char* p = info.param.title; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(PortListItem, FormatsNameAndSerial) {
    EXPECT_EQ(PortListItem("COM7", 1024), "COM7 (SN: 1024)");
    // The minimum is written as a subtraction because 2147483648 does not fit a 32-bit int, and
    // the minus sign would be applied only after the literal got a wider type.
    EXPECT_EQ(PortListItem("ttyACM0", -2147483647 - 1), "ttyACM0 (SN: -2147483648)");
}

// An empty value means that the text must be refused.
struct IntCase {
    const char* text;
    std::optional<int> value;
};

class StrToIntTable : public testing::TestWithParam<IntCase> {};

// Both conversions get the same text, so the one that returns an optional and the one that throws
// must agree on what is an integer.
TEST_P(StrToIntTable, AcceptsOnlySignedDecimalsIn32Bits) {
    const IntCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(TryStrToInt(text), c.value) << c.text;
    if (c.value) {
        EXPECT_EQ(StrToInt(text), *c.value);
    } else {
        // Caught by hand because the message is compared as well; an exception of another type
        // passes this handler and fails the test.
        try {
            StrToInt(text);
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), InvalidIntegerText(text));
        }
    }
}

// The value sets the limit, not the length: 22 digits with leading zeros pass, while one step
// beyond either end of the range is refused. The last row holds digits outside ASCII, which are
// refused too.
INSTANTIATE_TEST_SUITE_P(Cases, StrToIntTable,
                         testing::Values(IntCase{"0", 0}, IntCase{"00042", 42}, IntCase{"+7", 7},
                                         IntCase{"-5", -5}, IntCase{"2147483647", 2147483647},
                                         IntCase{"-2147483648", -2147483647 - 1},
                                         IntCase{"0000000000002147483647", 2147483647},
                                         IntCase{"2147483648", std::nullopt},
                                         IntCase{"-2147483649", std::nullopt},
                                         IntCase{"99999999999999999999999", std::nullopt},
                                         IntCase{"", std::nullopt}, IntCase{"-", std::nullopt},
                                         IntCase{"+", std::nullopt}, IntCase{" 1", std::nullopt},
                                         IntCase{"1 ", std::nullopt}, IntCase{"1.0", std::nullopt},
                                         IntCase{"0x10", std::nullopt}, IntCase{"$10", std::nullopt},
                                         IntCase{"--1", std::nullopt}, IntCase{"١٢", std::nullopt}));

}  // namespace
