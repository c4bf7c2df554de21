// The JSON text that the settings window's "Write" composes from its rows.
//
// "{", then for each row the key in double quotes, ":", and the value: bare
// when it is an integer by the windows' integer test (int32_text.h), as
// typed (007 stays 007), otherwise in double quotes; rows separated by ","
// and "}" at the end, with no blanks or line breaks. Keys and values go in
// unescaped: the text is only shown to the user, nothing parses it. Works on
// 8-bit text, so the caller chooses the encoding.
#pragma once

#include <string>
#include <vector>

#include "flow/settings_object.h"

std::string compose_settings_json(const std::vector<SettingsRow>& rows);
