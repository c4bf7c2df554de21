// The record of updates read back as going back to a release reads it: each
// row's serial number, image, MD5, way and outcome as they were written,
// whatever quoting and formula guards the writing put around them; lines
// that are no row of ours passed over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kept/record_reading.h"
#include "kept/record_row.h"

namespace {

struct ReadCase {
    const char* name;
    std::string serial, image, message;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class RecordReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RecordReading, GivesBackWhatWasWritten) {
    const ReadCase& c = GetParam();
    UpdateRecordRow row;
    row.when = 1'700'000'000;
    row.port = "ttyACM0";
    row.serial = c.serial;
    row.image = c.image;
    row.image_size = 4096;
    row.image_md5 = "0123456789abcdef0123456789abcdef";
    row.way = UpdateWay::Difference;
    row.outcome = UpdateOutcome::Success;
    row.message = c.message;
    row.id = new_record_row_id();
    // A header, a line a spreadsheet added, the row, a row cut short.
    const std::string text = record_file_start() + "заметка;без кода\r\n" + record_row_text(row) +
                             record_row_text(row).substr(0, 40) + "\r\n";
    const std::vector<ReadRow> rows = read_record_rows(text);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].serial, c.serial);
    EXPECT_EQ(rows[0].image, c.image.substr(c.image.find_last_of("/\\") + 1));
    EXPECT_EQ(rows[0].md5, row.image_md5);
    EXPECT_EQ(rows[0].way, "разностная");
    EXPECT_EQ(rows[0].outcome, "успешно");
    EXPECT_EQ(rows[0].time, record_time_text(row.when));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordReading,
    ::testing::Values(ReadCase{"Plain", "1001", "wifi-1.4.bin", "Прошивка завершена успешно"},
                      ReadCase{"SeparatorsAndQuotesInTheMessage", "1001", "wifi;1.4.bin",
                               "Прошивка завершена успешно\nРазность от \"wifi-1.3.bin\": 93 байта; вторую копию"},
                      ReadCase{"FormulaLikeFields", "-1001", "=wifi.bin", "+1"},
                      ReadCase{"APathKeepsItsName", "", "/home/t/releases/wifi-2.0.bin", "ok"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
