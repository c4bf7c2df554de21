#include "record_rows.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "flow/update_record.h"

namespace {

std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + separator.size())
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << r.port << ";" << r.serial << ";" << r.file << ";" << r.size << ";" << r.md5 << ";" << r.way << ";"
               << r.outcome << ";" << r.message;
}

std::vector<Row> rowsOf(const std::string& text) {
    std::vector<Row> rows;
    EXPECT_TRUE(text.starts_with(record_file_start())) << text;
    if (!text.starts_with(record_file_start())) return rows;
    EXPECT_TRUE(text.ends_with("\r\n")) << "the last row cut short: " << text;
    for (const std::string& line : split(text.substr(record_file_start().size()), "\r\n")) {
        if (line.empty()) continue;
        const std::vector<std::string> f = split(line, ";");
        EXPECT_EQ(f.size(), 11u) << line;
        if (f.size() != 11) continue;
        EXPECT_EQ(f[0].size(), 25u) << f[0];  // 2026-12-17T05:30:08+03:00
        EXPECT_EQ(f[0][10], 'T') << f[0];
        EXPECT_NE(f[9].find(','), std::string::npos) << f[9];
        rows.push_back({f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]});
    }
    return rows;
}

RecordFile::RecordFile() {
    char name[] = "/tmp/pelorus-record-cli-XXXXXX";
    folder = ::mkdtemp(name);
    path = folder + "/журнал.csv";
}

RecordFile::~RecordFile() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
