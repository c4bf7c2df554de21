// The strict text-to-integer test that the windows use ("StrToInt"): an
// optional sign followed by one or more decimal digits, nothing else, within
// the signed 32-bit range. "00042" is 42 and "+7" is 7; " 1", "1.0", "0x10"
// and "" are not integers. Plain C++ so that the settings composition and
// the windows share one rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

std::optional<int32_t> parse_int32_text(std::string_view text);

// The error a text that is no integer gets: "'<text>' is not a valid integer value".
std::string int32_text_error(std::string_view text);
