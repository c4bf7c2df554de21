// The settings reply: any 1026 bytes as the reading program's frame, through
// the text extraction, the JSON reader and the rows, and those rows through
// the settings window's "Write". The same bytes, cut at line ends into key
// and value, also go through "Write" as rows a user could have typed.
//
// The round trip is the property: rows whose keys and values need no JSON
// escaping come back unchanged when the composed text is read again.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings_composition.h"
#include "settings/settings_object.h"
#include "settings/settings_readout.h"
#include "fuzz_check.h"
#include "loader/settings_reader_program.h"

namespace {

// Printable ASCII without the two characters a JSON string must escape.
bool plainText(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
    return true;
}

bool roundTrips(const SettingsRow& row) { return plainText(row.key) && plainText(row.value); }

void checkWrite(const std::vector<SettingsRow>& rows) {
    const std::string text = compose_settings_json(rows);
    FUZZ_CHECK(text.size() >= 2 && text.front() == '{' && text.back() == '}');
    for (const SettingsRow& row : rows)
        if (!roundTrips(row)) return;
    const auto again = parse_settings_object(text);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == rows);
}

// Key, value, key, value ... separated by line feeds.
std::vector<SettingsRow> typedRows(const uint8_t* data, size_t size) {
    std::vector<SettingsRow> rows;
    std::string field;
    bool have_key = false;
    SettingsRow row;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != '\n') {
            field.push_back(static_cast<char>(data[i]));
            continue;
        }
        if (!have_key) {
            row.key = std::move(field);
            have_key = true;
        } else {
            row.value = std::move(field);
            rows.push_back(std::move(row));
            row = {};
            have_key = false;
        }
        field.clear();
    }
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A reply shorter than the frame is padded with zero bytes, as an erased
    // sector never is but a short settings text is.
    std::vector<unsigned char> reply(data, data + std::min<size_t>(size, SETTINGS_READER_REPLY_SIZE));
    reply.resize(SETTINGS_READER_REPLY_SIZE, 0);

    const SettingsReadout readout = settings_from_reply(reply);
    FUZZ_CHECK(readout.text.size() <= SETTINGS_SECTOR_SIZE);
    FUZZ_CHECK(readout.text.find('\0') == std::string::npos);
    if (readout.status == SettingsReadoutStatus::Read) {
        checkWrite(readout.rows);
    } else {
        FUZZ_CHECK(readout.status == SettingsReadoutStatus::NotAnObject);
        FUZZ_CHECK(readout.rows.empty());
    }
    checkWrite(typedRows(data, size));
    return 0;
}
