/*
 * Turns the text of a record back into rows: it cuts the text at line feeds, skips lines without a
 * row id, splits the rest at semicolons outside quotes and keeps those with the full number of
 * fields.
 */
#include "kept/record_reading.h"

namespace {

constexpr size_t kFields = 13;

// A field record_text_field put an apostrophe before.
std::string unprotected(const std::string& field) {
    // Only an apostrophe before one of these characters is taken off: "'=1" becomes "=1", while
    // "'abc" and a lone apostrophe stay as they are.
    if (field.size() >= 2 && field[0] == '\'' && std::string("=+-@\t\r").find(field[1]) != std::string::npos)
        return field.substr(1);
    return field;
}

}  // namespace

std::vector<std::string> record_line_fields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Inside quotes a semicolon is plain text and a doubled quote stands for one, so
            // "a;""b" in quotes reads as the single field a;"b.
            if (c != '"') fields.back() += c;
            else if (i + 1 < line.size() && line[i + 1] == '"') fields.back() += line[++i];
            else quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ';') {
            fields.emplace_back();
        } else if (c != '\r' && c != '\n') {
            fields.back() += c;
        }
    }
    for (std::string& field : fields) field = unprotected(field);
    return fields;
}

std::vector<ReadRow> read_record_rows(const std::string& text) {
    std::vector<ReadRow> rows;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (record_row_id(line).empty()) continue;  // the header, or no row of ours
        const std::vector<std::string> f = record_line_fields(line);
        // Also guards the fixed indexes below, which reach f[8]; a line cut short is skipped, not
        // read past its end.
        if (f.size() != kFields) continue;
        rows.push_back({f[3], f[4], f[6], f[7], f[8], f[0]});
    }
    return rows;
}
