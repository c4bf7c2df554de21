/*
 * Reads a record file's text back into rows that tests can compare, and gives each test a
 * temporary folder for its record. The text is checked for its fixed start, cut at CRLF, and each
 * line is parsed into fields; a malformed line becomes a test failure and gives no row, so later
 * count checks fail too. Rows compare loosely on the message alone.
 */
#include "record_rows.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "kept/update_record.h"

namespace {

// Empty parts are kept, so text ending in the separator yields a last empty part. The separator
// must not be empty, or the search would never advance.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + separator.size())
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    return parts;
}

// `whole` is `first` or begins with it and goes on with a next line.
bool beginsWith(const std::string& whole, const std::string& first) {
    // The character after the prefix matters: "code 1" accepts "code 1. Retry" but not "code 10".
    return whole == first || whole.starts_with(first + ". ") || whole.starts_with(first + " ");
}

}  // namespace

// The message is tried both ways round, so the expected row may stand on either side.
bool Row::operator==(const Row& o) const {
    return port == o.port && serial == o.serial && file == o.file && size == o.size && md5 == o.md5 && way == o.way &&
           outcome == o.outcome && (beginsWith(message, o.message) || beginsWith(o.message, message));
}

std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << r.port << ";" << r.serial << ";" << r.file << ";" << r.size << ";" << r.md5 << ";" << r.way << ";"
               << r.outcome << ";" << r.message;
}

// A semicolon splits only outside quotes: a;"b;""c""" gives a and b;"c".
std::vector<std::string> recordFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Must come before the closing-quote test, or a doubled quote would end the quoting.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"' && (quoted || fields.back().empty())) {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::vector<Row> rowsOf(const std::string& text) {
    std::vector<Row> rows;
    EXPECT_TRUE(text.starts_with(record_file_start())) << text;
    // EXPECT does not stop the function, and the header is cut off by length below.
    if (!text.starts_with(record_file_start())) return rows;
    EXPECT_TRUE(text.ends_with("\r\n")) << "the last row cut short: " << text;
    for (const std::string& line : split(text.substr(record_file_start().size()), "\r\n")) {
        // The final CRLF leaves one empty part.
        if (line.empty()) continue;
        const std::vector<std::string> f = recordFields(line);
        EXPECT_EQ(f.size(), 13u) << line;
        if (f.size() != 13) continue;
        EXPECT_EQ(f[0].size(), 19u) << f[0];  // 2026-12-17 05:30:08
        EXPECT_EQ(f[0][10], ' ') << f[0];
        EXPECT_TRUE(f[1].starts_with("UTC")) << f[1];
        EXPECT_NE(f[10].find(','), std::string::npos) << f[10];
        EXPECT_EQ(record_row_id(line), f[12]) << line;
        EXPECT_NE(f[12], "") << line;
        // The clock-dependent fields 0, 1 and 10 and the row code in 12 are left out.
        rows.push_back({f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]});
    }
    return rows;
}

RecordFile::RecordFile() {
    // A writable array, because mkdtemp replaces the X's in place.
    char name[] = "/tmp/pelorus-record-cli-XXXXXX";
    folder = ::mkdtemp(name);
    path = folder + "/учёт.csv";
}

RecordFile::~RecordFile() {
    // With an error code, a failed removal does not throw from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
