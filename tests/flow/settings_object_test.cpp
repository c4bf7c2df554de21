// The settings text read as rows: member order and duplicates kept, escapes
// resolved, numbers as written, other values empty; anything but one JSON
// object refused.
#include <gtest/gtest.h>

#include "settings/settings_object.h"

namespace {

using Rows = std::vector<SettingsRow>;

// The name becomes part of the test's name, so it must be unique within its table and hold only
// letters, digits or underscores.
struct ObjectCase {
    const char* name;
    std::string text;
    Rows rows;
};

// Without this, a failure would print the members themselves, raw bytes included.
void PrintTo(const ObjectCase& c, std::ostream* os) { *os << c.name; }

// A nested object or array gives one empty row, and its own members do not surface. Numbers must
// not pass through a numeric type: 1.50 would lose its zero, and 12345678901234567890 does not fit
// a signed 64-bit integer. The escaped zero needs an explicit length of 3, or the expected string
// would end after "a".
const ObjectCase kObjects[] = {
    {"InTextOrder", R"({"ssid":"home","channel":6})", {{"ssid", "home"}, {"channel", "6"}}},
    {"NotSortedByName", R"({"z":"1","a":"2","m":"3"})", {{"z", "1"}, {"a", "2"}, {"m", "3"}}},
    {"NonStringValuesAreEmpty",
     R"({"t":true,"f":false,"n":null,"o":{"x":1,"y":[2,{"z":3}]},"a":[1,[2],{}],"s":"after"})",
     {{"t", ""}, {"f", ""}, {"n", ""}, {"o", ""}, {"a", ""}, {"s", "after"}}},
    {"DuplicatesKept", R"({"k":"first","k":"second","k":3})", {{"k", "first"}, {"k", "second"}, {"k", "3"}}},
    {"NumbersKeepTheirText", R"({"a":6,"b":-5,"c":1.50,"d":1e3,"e":-0,"f":12345678901234567890})",
     {{"a", "6"}, {"b", "-5"}, {"c", "1.50"}, {"d", "1e3"}, {"e", "-0"}, {"f", "12345678901234567890"}}},
    {"EscapesResolved", R"({"a\"b\\c":"line\nnext\ttab \/ \u0041\u00e9\u20ac"})",
     {{"a\"b\\c", "line\nnext\ttab / A\xC3\xA9\xE2\x82\xAC"}}},
    {"EscapedZeroInsideAString", R"({"k":"a\u0000b"})", {{"k", std::string("a\0b", 3)}}},
    {"EightBitBytesAsTheyStand", "{\"\xCF\xE0\xF0\xEE\xEB\xFC\":\"\xC0\xDB\"}", {{"\xCF\xE0\xF0\xEE\xEB\xFC", "\xC0\xDB"}}},
    {"EmptyNameAndValue", R"({"":""})", {{"", ""}}},
    {"WhiteSpaceAround", " \r\n\t{ \"a\" : 1 , \"b\" : \"x\" }\r\n ", {{"a", "1"}, {"b", "x"}}},
    {"EmptyObject", "{}", {}},
};

class SettingsObject : public ::testing::TestWithParam<ObjectCase> {};

TEST_P(SettingsObject, GivesTheMembersAsRows) {
    const std::optional<Rows> rows = parse_settings_object(GetParam().text);
    // Stops before an empty optional is dereferenced. It also keeps "{}", which is accepted with
    // no rows, apart from a refusal.
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(*rows, GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Texts, SettingsObject, ::testing::ValuesIn(kObjects),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    std::string text;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// ZeroByteInside is the seven characters of an object and one zero byte, hence the length 8: even
// a single zero after the closing brace is refused, so a caller has to cut the text there first.
// ControlCharacterInString holds a real tab, while BadEscape is a raw string that keeps its
// backslash.
const RefusedCase kRefused[] = {
    {"Empty", ""},
    {"Garbage", "not json"},
    {"Array", R"([{"a":1}])"},
    {"String", R"("text")"},
    {"Number", "6"},
    {"Null", "null"},
    {"Unclosed", R"({"a":1)"},
    {"TrailingComma", R"({"a":1,})"},
    {"SecondValue", R"({"a":1}{"b":2})"},
    {"TrailingBytes", "{\"a\":1}\xFF\xFF"},
    {"ErasedFlash", std::string(1024, '\xFF')},
    {"SingleQuotes", "{'a':1}"},
    {"LeadingZero", R"({"a":007})"},
    {"ControlCharacterInString", "{\"a\":\"x\ty\"}"},
    {"BadEscape", R"({"a":"\q"})"},
    {"LoneSurrogate", R"({"a":"\ud800"})"},
    {"ZeroByteInside", std::string("{\"a\":1}\0", 8)},
};

class RefusedSettingsText : public ::testing::TestWithParam<RefusedCase> {};

// Only the absence of a result is checked, as the parser's return value gives no reason for
// refusing.
TEST_P(RefusedSettingsText, GivesNoRows) { EXPECT_FALSE(parse_settings_object(GetParam().text).has_value()); }

INSTANTIATE_TEST_SUITE_P(Texts, RefusedSettingsText, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
