// The loader settings' setters: text conversions, chip names and log lines.
#include <gtest/gtest.h>

#include <climits>

#include "loader/session.h"
#include "loader_fixture.h"

namespace {

// The action returns nothing, so callers pass the setter's result out through a variable captured
// by reference.
std::string captured(const std::function<void()>& action) {
    StdoutCapture capture;
    action();
    return capture.text();
}

// The settings are global and outlive a test, so they are reset both before and after each one.
class LoaderSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { resetLoaderState(); }
    void TearDown() override { resetLoaderState(); }
};

struct NumberCase {
    const char* text;
    // Wider than the 32-bit limits it is compared with, so the expected values cannot wrap in the
    // table itself.
    int64_t value;
};

// Leading blanks and a sign are accepted and reading stops at the first character that is not a
// decimal digit: "12abc" gives 12 and "0x10" gives 0. Text without digits gives 0, values beyond
// 32 bits stop at the nearest limit, and the setter returns 1 in each case.
TEST_F(LoaderSettingsTest, BaudRateTextsConvertAsDecimal) {
    const NumberCase cases[] = {
        {"9600", 9600},
        {"  115200", 115200},
        {"\t+74880", 74880},
        {"-5", -5},
        {"12abc", 12},
        {"0x10", 0},
        {"abc", 0},
        {"", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999999999999", INT32_MAX},
        {"-2147483649", INT32_MIN},
    };
    for (const auto& c : cases) {
        {
            StdoutCapture quiet;
            // Puts the old value back before each case; otherwise the "from" part of the log would
            // depend on the case before.
            espcomm_set_baudrate("9600");
        }
        int result = 0;
        std::string out = captured([&] { result = espcomm_set_baudrate(c.text); });
        EXPECT_EQ(result, 1) << c.text;
        EXPECT_EQ(espcomm_settings.baudrate, c.value) << '"' << c.text << '"';
        // The log shows the converted number, not the text: "  115200" is logged as 115200.
        EXPECT_EQ(out, "\tsetting baudrate from 9600 to " + std::to_string(c.value) + "\r\n") << c.text;
    }
}

// The prefix is optional and reading stops at the first non-hexadecimal character, so "  ff zz"
// gives 0xFF. The number is limited to the signed 32-bit range before it is stored unsigned:
// "0xFFFFFFFF" becomes 0x7FFFFFFF, while "-1" becomes 0xFFFFFFFF.
TEST_F(LoaderSettingsTest, AddressTextsConvertAsHexadecimal) {
    const struct {
        const char* text;
        uint32_t value;
        // Written out in full because the log pads to eight upper-case digits: 0x1F appears as
        // 0x0000001F.
        const char* line;
    } cases[] = {
        {"0x101000", 0x101000, "\tsetting address from 0x00000000 to 0x00101000\r\n"},
        {"101000", 0x101000, "\tsetting address from 0x00000000 to 0x00101000\r\n"},
        {"0x001000", 0x1000, "\tsetting address from 0x00000000 to 0x00001000\r\n"},
        {"0X1f", 0x1F, "\tsetting address from 0x00000000 to 0x0000001F\r\n"},
        {"  ff zz", 0xFF, "\tsetting address from 0x00000000 to 0x000000FF\r\n"},
        {"0x", 0, "\tsetting address from 0x00000000 to 0x00000000\r\n"},
        {"zz", 0, "\tsetting address from 0x00000000 to 0x00000000\r\n"},
        {"-1", 0xFFFFFFFF, "\tsetting address from 0x00000000 to 0xFFFFFFFF\r\n"},
        {"0xFFFFFFFF", 0x7FFFFFFF, "\tsetting address from 0x00000000 to 0x7FFFFFFF\r\n"},
        {"-0x80000001", 0x80000000, "\tsetting address from 0x00000000 to 0x80000000\r\n"},
    };
    for (const auto& c : cases) {
        {
            StdoutCapture quiet;
            // Every expected line starts from address zero, so it is restored before each
            // conversion.
            espcomm_set_address("0");
        }
        int result = 0;
        std::string out = captured([&] { result = espcomm_set_address(c.text); });
        EXPECT_EQ(result, 1) << c.text;
        EXPECT_EQ(espcomm_settings.address, c.value) << '"' << c.text << '"';
        EXPECT_EQ(out, c.line) << c.text;
    }
}

// Case, a trailing space or extra letters are enough for a refusal, and a refused name leaves the
// chip as it was. Each starting chip differs from the one the text names or resembles, so a wrong
// acceptance would show.
TEST_F(LoaderSettingsTest, ChipNamesAreComparedExactly) {
    const struct {
        const char* text;
        LoaderChip before;
        int result;
        LoaderChip after;
    } cases[] = {
        {"esp8266", CHIP_ESP32, 1, CHIP_ESP8266},
        {"8266", CHIP_ESP32, 1, CHIP_ESP8266},
        {"esp32", CHIP_ESP8266, 1, CHIP_ESP32},
        {"32", CHIP_ESP8266, 1, CHIP_ESP32},
        {"ESP32", CHIP_ESP8266, 0, CHIP_ESP8266},
        {"esp32s2", CHIP_ESP8266, 0, CHIP_ESP8266},
        {"esp8266 ", CHIP_ESP32, 0, CHIP_ESP32},
        {"", CHIP_ESP32, 0, CHIP_ESP32},
    };
    for (const auto& c : cases) {
        espcomm_settings.chip = c.before;
        // Neither of the setter's results, so a value left unset cannot pass for one.
        int result = -1;
        std::string out = captured([&] { result = espcomm_set_chip(c.text); });
        EXPECT_EQ(result, c.result) << c.text;
        EXPECT_EQ(espcomm_settings.chip, c.after) << '"' << c.text << '"';
        // The "setting chip" line is logged before the name is judged and so appears for refused
        // names too, followed by the error.
        std::string expected = std::string("\tsetting chip to ") + c.text + "\r\n";
        if (c.result == 0) expected += std::string("error: unknown chip: ") + c.text + "\r\n";
        EXPECT_EQ(out, expected) << c.text;
    }
}

TEST_F(LoaderSettingsTest, PortIsKeptAsItsOwnCopy) {
    {
        StdoutCapture quiet;
        // With an empty old name, the expected line below has two spaces between "from" and "to".
        espcomm_set_port("");
    }
    std::string name = "ttyACM0";
    int result = 0;
    std::string out = captured([&] { result = espcomm_set_port(name.c_str()); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, "\tsetting port from  to ttyACM0\r\n");
    // Changes the buffer that was passed in. Settings that had kept the pointer instead of a copy
    // would no longer read "ttyACM0".
    name = "overwritten";
    EXPECT_STREQ(espcomm_settings.port, "ttyACM0");
    // The log needs the old name as well as the new one, so the setter must use the old copy
    // before replacing it.
    out = captured([&] { espcomm_set_port("/dev/pts/7"); });
    EXPECT_EQ(out, "\tsetting port from ttyACM0 to /dev/pts/7\r\n");
    EXPECT_STREQ(espcomm_settings.port, "/dev/pts/7");
}

}  // namespace
