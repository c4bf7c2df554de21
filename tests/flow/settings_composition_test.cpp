// The "Write" composition: integers bare only as JSON writes them,
// everything else quoted, no escaping and no blanks.
#include <gtest/gtest.h>

#include "settings/settings_composition.h"
#include "settings/settings_object.h"

namespace {

struct CompositionCase {
    const char* name;
    std::vector<SettingsRow> rows;
    std::string text;
};

void PrintTo(const CompositionCase& c, std::ostream* os) { *os << c.name; }

const CompositionCase kCompositions[] = {
    {"StringAndInteger", {{"ssid", "home"}, {"channel", "6"}}, R"({"ssid":"home","channel":6})"},
    {"IntegersBare", {{"a", "123"}, {"b", "-5"}, {"c", "0"}, {"d", "2147483647"}, {"e", "-2147483648"}},
     R"({"a":123,"b":-5,"c":0,"d":2147483647,"e":-2147483648})"},
    // Integers by the windows' test that no JSON reader takes as they stand.
    {"IntegersJsonWouldNotReadQuoted", {{"pass", "00123"}, {"a", "007"}, {"b", "+7"}, {"c", "-0"}, {"d", "-012"}},
     R"({"pass":"00123","a":"007","b":"+7","c":"-0","d":"-012"})"},
    {"NotIntegersQuoted",
     {{"a", "1.5"}, {"b", "true"}, {"c", "2147483648"}, {"d", "-2147483649"}, {"e", " 1"}, {"f", "0x10"}, {"g", "-"}},
     R"({"a":"1.5","b":"true","c":"2147483648","d":"-2147483649","e":" 1","f":"0x10","g":"-"})"},
    {"EmptyValue", {{"k", ""}}, R"({"k":""})"},
    {"TheOneEmptyRowOfAnEmptyGrid", {{"", ""}}, R"({"":""})"},
    {"NoRows", {}, "{}"},
    {"DuplicatesInOrder", {{"k", "x"}, {"k", "1"}}, R"({"k":"x","k":1})"},
    {"NothingEscaped", {{"a\"b", "c\\d\ne"}}, "{\"a\"b\":\"c\\d\ne\"}"},
};

class SettingsComposition : public ::testing::TestWithParam<CompositionCase> {};

TEST_P(SettingsComposition, ComposesTheText) { EXPECT_EQ(compose_settings_json(GetParam().rows), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Rows, SettingsComposition, ::testing::ValuesIn(kCompositions),
                         [](const auto& info) { return std::string(info.param.name); });

// What "Write" shows is JSON: read again, it gives the rows back, the
// integers' text included, whatever the cells held (plain text: nothing is
// escaped).
TEST(SettingsCompositionJson, ReadsBackAsTheRows) {
    const std::vector<SettingsRow> rows = {{"pass", "00123"}, {"a", "007"}, {"b", "+7"},  {"c", "-0"},
                                           {"d", "123"},      {"e", "-5"},  {"f", "1.5"}, {"g", "true"},
                                           {"h", "null"},     {"i", ""},    {"j", "1e3"}, {"k", "2147483648"}};
    const std::string text = compose_settings_json(rows);
    const auto again = parse_settings_object(text);
    ASSERT_TRUE(again.has_value()) << text;
    EXPECT_EQ(*again, rows) << text;
}

}  // namespace
