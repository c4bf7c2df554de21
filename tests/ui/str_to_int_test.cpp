// The windows' strict integer conversion and the error it raises.
#include "ui/platform/Errors.h"
#include "ui/platform/StrToInt.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Pairs a text with the integer it must convert to, or nullopt when it must be refused. Each row
// checks both conversions: TryStrToInt has to return exactly that optional, and StrToInt has to
// return the value or throw EConvertError carrying InvalidIntegerText for the same text.
struct IntCase {
    const char* text;
    std::optional<int> value;
};

class StrToIntTable : public testing::TestWithParam<IntCase> {};

TEST_P(StrToIntTable, AcceptsOnlySignedDecimalsIn32Bits) {
    const IntCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(TryStrToInt(text), c.value) << c.text;
    if (c.value) {
        EXPECT_EQ(StrToInt(text), *c.value);
    } else {
        try {
            StrToInt(text);
            // Reached only when StrToInt returns normally; the failure is recorded and the catch
            // below is not involved.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), InvalidIntegerText(text));
        }
    }
}

// Rows sit on both sides of the 32-bit limits: 2147483647 passes, 2147483648 does not. Leading
// zeros don't count as overflow, and digits outside ASCII are refused. The minimum is written as
// -2147483647 - 1 because 2147483648 does not fit an int literal.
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
