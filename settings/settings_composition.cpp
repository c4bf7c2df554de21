#include "settings/settings_composition.h"

#include "texts/int32_text.h"

bool settings_value_is_bare(std::string_view value) {
    // The integer printed again must be the very text: that leaves out a
    // plus sign, leading zeros and "-0", which JSON does not write so.
    const auto integer = parse_int32_text(value);
    return integer && std::to_string(*integer) == value;
}

std::string compose_settings_json(const std::vector<SettingsRow>& rows) {
    std::string text = "{";
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            text += ',';
        text += '"' + rows[i].key + "\":";
        if (settings_value_is_bare(rows[i].value))
            text += rows[i].value;
        else
            text += '"' + rows[i].value + '"';
    }
    text += '}';
    return text;
}
