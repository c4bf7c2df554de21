// The module's settings text read as key/value rows.
//
// The settings are a JSON object; each member is one row, in the order of
// the text, duplicate names kept. A name and a string value are their
// characters with escapes resolved (\u escapes become UTF-8); a number keeps
// its text as written ("6", "-5", "1.50", "1e3"); true, false, null, objects
// and arrays give an empty value. Bytes outside escapes are taken as they
// stand, so a text in the locale's 8-bit encoding keeps that encoding.
//
// Read through RapidJSON's event interface, which hands over members one by
// one and numbers as text: a document tree would fold duplicates and turn
// numbers into values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SettingsRow {
    std::string key;
    std::string value;
    friend bool operator==(const SettingsRow&, const SettingsRow&) = default;
};

// The rows of a text that is one JSON object (white space around it
// allowed); nothing for any other text, also for a text with a zero byte.
std::optional<std::vector<SettingsRow>> parse_settings_object(std::string_view text);
