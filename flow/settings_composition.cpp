/*
 * Builds the text in one pass over the rows in their given order, so no rows give "{}" and a
 * repeated key appears twice.
 */
#include "flow/settings_composition.h"

#include "flow/int32_text.h"

std::string compose_settings_json(const std::vector<SettingsRow>& rows) {
    std::string text = "{";
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            text += ',';
        text += '"' + rows[i].key + "\":";
        if (parse_int32_text(rows[i].value))
            text += rows[i].value;
        else
            text += '"' + rows[i].value + '"';
    }
    text += '}';
    return text;
}
