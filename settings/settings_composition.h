// The JSON text that the settings window's "Write" composes from its rows.
//
// "{", then for each row the key in double quotes, ":", and the value; rows
// separated by "," and "}" at the end, with no blanks or line breaks. A value
// goes bare only when it is an integer by the windows' integer test
// (int32_text.h) and a JSON number that reads back as the same text ("123",
// "-5"); everything else is quoted, also integers a JSON reader would refuse
// or rewrite ("007", "+7", "-0"), so the text shown is JSON. Keys and values
// go in unescaped: the text is only shown to the user. Works on 8-bit text,
// so the caller chooses the encoding.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_object.h"

std::string compose_settings_json(const std::vector<SettingsRow>& rows);

// Whether "Write" puts the value in without quotes.
bool settings_value_is_bare(std::string_view value);
