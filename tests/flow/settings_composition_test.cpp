// The "Write" composition: integers bare as typed, everything else quoted,
// no escaping and no blanks.
#include <gtest/gtest.h>

#include "flow/settings_composition.h"

namespace {

struct CompositionCase {
    const char* name;
    std::vector<SettingsRow> rows;
    std::string text;
};

void PrintTo(const CompositionCase& c, std::ostream* os) { *os << c.name; }

const CompositionCase kCompositions[] = {
    {"StringAndInteger", {{"ssid", "home"}, {"channel", "6"}}, R"({"ssid":"home","channel":6})"},
    {"IntegersAsTyped", {{"a", "007"}, {"b", "-5"}, {"c", "+7"}, {"d", "2147483647"}, {"e", "-2147483648"}},
     R"({"a":007,"b":-5,"c":+7,"d":2147483647,"e":-2147483648})"},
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

}  // namespace
