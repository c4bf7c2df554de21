// The record of updates' rows as a spreadsheet in a Russian locale reads
// them: the local time and its offset in columns of their own, the port as
// the port list names it, the whole message on one line, text that looks
// like a formula kept as text, each row with a code of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>

#include "kept/record_row.h"

namespace {

// The time zone for one test.
class ZoneSet {
public:
    // The old value is copied into a string first, because setenv may invalidate the pointer
    // getenv returned. tzset then makes the C library's local time follow the new zone.
    explicit ZoneSet(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // A variable that was unset is removed again, since an empty TZ does not mean the same as
    // none. The second tzset keeps later tests in this process from running in the test's zone.
    ~ZoneSet() {
        if (old_) ::setenv("TZ", old_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at all, which differs from holding an empty string.
    std::optional<std::string> old_;
};

// The common starting row: tests override only the fields they are about. Its time and code are
// fixed so that a whole line can be compared, given a fixed zone.
UpdateRecordRow sampleRow() {
    UpdateRecordRow row;
    row.when = 1797474608;  // 2026-12-17 02:30:08 UTC
    row.port = "/dev/ttyACM0";
    row.serial = "1024";
    row.image = "/home/tech/Прошивки/fw-2.1.bin";
    row.image_size = 524288;
    row.image_md5 = "0123456789abcdef0123456789abcdef";
    row.way = UpdateWay::Compressed;
    row.outcome = UpdateOutcome::Success;
    // The line break must not reach the file; it comes out as ". " between the two sentences.
    row.message = "Прошивка завершена успешно\nПо линии передано секторов: 3 из 128";
    // Shown as 41,3: one decimal, rounded, with a decimal comma.
    row.seconds = 41.26;
    row.id = "r0123456789abcdef";
    return row;
}

TEST(UpdateRecordRow, LocalTimeAndItsOffsetInColumnsOfTheirOwn) {
    struct Case {
        const char* zone;
        const char* time;
        const char* offset;
    };
    // POSIX zone strings count hours west of Greenwich, so their sign is the reverse of the offset
    // shown: MSK-3 is UTC+03:00. NST+3:30 also moves the date, 02:30:08 less 3:30 being 23:00:08
    // the day before.
    const Case cases[] = {
        {"UTC0", "2026-12-17 02:30:08", "UTC+00:00"},
        {"MSK-3", "2026-12-17 05:30:08", "UTC+03:00"},
        {"NST+3:30", "2026-12-16 23:00:08", "UTC-03:30"},
        {"IST-5:30", "2026-12-17 08:00:08", "UTC+05:30"},
    };
    for (const Case& c : cases) {
        ZoneSet zone(c.zone);
        EXPECT_EQ(record_time_text(1797474608), c.time) << c.zone;
        EXPECT_EQ(record_utc_offset_text(1797474608), c.offset) << c.zone;
    }
}

TEST(UpdateRecordRow, RowsAsASpreadsheetReadsThem) {
    ZoneSet zone("MSK-3");
    // The file opens with a UTF-8 byte order mark, then the header. Its thirteen columns must stay
    // in step with the fields record_row_text writes.
    EXPECT_EQ(record_file_start(),
              "\xEF\xBB\xBFВремя;Смещение от UTC;Порт;Серийный номер;Файл образа;Размер, байт;MD5;Способ;Итог;"
              "Сообщение;Секунды;Версия программы;Код строки\r\n");
    const std::string version = PELORUS_TEST_VERSION;
    UpdateRecordRow row = sampleRow();
    EXPECT_EQ(record_row_text(row),
              "2026-12-17 05:30:08;UTC+03:00;ttyACM0;1024;fw-2.1.bin;524288;0123456789abcdef0123456789abcdef;сжатая;"
              "успешно;Прошивка завершена успешно. По линии передано секторов: 3 из 128;41,3;" +
                  version + ";r0123456789abcdef\r\n");

    // Fields that hold the separator or quotes are quoted; no serial
    // number; a Windows path; nothing read of the image.
    row.port = "\\\\.\\com7";
    row.serial = "";
    // Only the name after the last backslash is kept. Its semicolon and quotes then force the
    // field into quotes, with the inner ones doubled.
    row.image = "C:\\Прошивки\\fw;new \"test\".bin";
    // An absent size gives an empty field, not 0.
    row.image_size.reset();
    row.image_md5 = "";
    row.way = UpdateWay::Nothing;
    row.outcome = UpdateOutcome::Failed;
    // The CR LF pair counts as one break and yields a single ". ".
    row.message = "Ошибка при прошивке 1\r\nУстройство на порту COM7 отключилось.";
    row.seconds = 0.04;
    EXPECT_EQ(record_row_text(row), "2026-12-17 05:30:08;UTC+03:00;COM7;;\"fw;new \"\"test\"\".bin\";;;ничего не записано;"
                                    "ошибка;Ошибка при прошивке 1. Устройство на порту COM7 отключилось.;0,0;" +
                                        version + ";r0123456789abcdef\r\n");
}

// A file name, a typed port, a serial number or a message that a
// spreadsheet would run as a formula is shown as the text it is.
TEST(UpdateRecordRow, FormulaLikeTextStaysText) {
    struct Case {
        const char* text;
        const char* field;
    };
    // A leading =, +, - or @ gets an apostrophe in front, while an = further in, as in fw=2.bin,
    // changes nothing. The apostrophe goes on before the quoting, so in the HYPERLINK case it
    // lands inside the quotes.
    const Case cases[] = {
        {"=cmd|' /C calc'!A0.bin", "'=cmd|' /C calc'!A0.bin"},
        {"+79991234567", "'+79991234567"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1:A2)", "'@SUM(A1:A2)"},
        {"=HYPERLINK(\"http://x\";\"y\")", "\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\""},
        {"fw=2.bin", "fw=2.bin"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(record_text_field(c.text), c.field) << c.text;

    ZoneSet zone("UTC0");
    UpdateRecordRow row = sampleRow();
    // The path itself starts with a slash; the = leads only once the directories are cut off, so
    // the guard has to look at the shortened name.
    row.image = "/tmp/=1+1.bin";
    row.port = "-ttyS0";
    row.message = "@x";
    const std::string line = record_row_text(row);
    EXPECT_NE(line.find(";'-ttyS0;1024;'=1+1.bin;524288;"), std::string::npos) << line;
    EXPECT_NE(line.find(";'@x;41,3;"), std::string::npos) << line;
    EXPECT_TRUE(line.starts_with("2026-12-17 02:30:08;UTC+00:00;")) << line;
}

TEST(UpdateRecordRow, ThePortAsTheListNamesIt) {
    // The /dev/ prefix goes only when a plain name follows, so /dev/pts/3 stays whole. The Windows
    // device prefix is dropped and com plus digits is put in capitals, but comfort is left alone.
    const std::pair<const char*, const char*> cases[] = {
        {"/dev/ttyACM0", "ttyACM0"}, {"ttyACM0", "ttyACM0"},     {"/dev/pts/3", "/dev/pts/3"},
        {"/dev/pelorus-1024", "pelorus-1024"}, {"\\\\.\\COM12", "COM12"}, {"com7", "COM7"},
        {"COM7", "COM7"},           {"comfort", "comfort"},
    };
    for (const auto& [given, shown] : cases) EXPECT_EQ(record_port_name(given), shown) << given;
}

TEST(UpdateRecordRow, WaysAndOutcomesInWords) {
    struct Words {
        UpdateWay way;
        const char* way_text;
        UpdateOutcome outcome;
        const char* outcome_text;
    };
    // Way and outcome share a row merely to save space; their texts are checked independently.
    const Words words[] = {
        {UpdateWay::Normal, "обычная", UpdateOutcome::Success, "успешно"},
        {UpdateWay::Sector, "по секторам", UpdateOutcome::Failed, "ошибка"},
        {UpdateWay::Compressed, "сжатая", UpdateOutcome::WrittenNotChecked, "записана, не проверена"},
        {UpdateWay::Difference, "разностная", UpdateOutcome::Success, "успешно"},
        {UpdateWay::Package, "пакет", UpdateOutcome::Stopped, "остановлено"},
        {UpdateWay::Nothing, "ничего не записано", UpdateOutcome::Failed, "ошибка"},
    };
    for (const Words& w : words) {
        EXPECT_EQ(update_way_text(w.way), w.way_text);
        EXPECT_EQ(update_outcome_text(w.outcome), w.outcome_text);
    }
    EXPECT_EQ(update_outcome(RawUpdateResult::WrittenNotVerified), UpdateOutcome::WrittenNotChecked);
    EXPECT_EQ(update_outcome(RawUpdateResult::Stopped), UpdateOutcome::Stopped);
    // A failed verification counts as an error, unlike WrittenNotVerified above, which has an
    // outcome of its own.
    EXPECT_EQ(update_outcome(RawUpdateResult::VerifyFailed), UpdateOutcome::Failed);
    EXPECT_EQ(update_outcome(RawUpdateResult::Refused), UpdateOutcome::Failed);
}

TEST(UpdateRecordRow, EachRowHasACodeOfItsOwn) {
    std::set<std::string> codes;
    for (int i = 0; i < 1000; ++i) {
        const std::string code = new_record_row_id();
        // Reads the code back from the end of a row, line ending included, so the generator and
        // the parser must agree on its form.
        ASSERT_EQ(record_row_id("x;y;" + code + "\r\n"), code);
        codes.insert(code);
    }
    // The set drops duplicates, so a full thousand means that no code came up twice.
    EXPECT_EQ(codes.size(), 1000u);
    // None of these ends in a valid code: no code at all, too few digits, a capital R, and a g
    // that is no hexadecimal digit. Each gives an empty string.
    for (const char* line : {"a;b;c\r\n", "a;r12\r\n", "a;R0123456789abcdef\r\n", "a;r0123456789abcdeg"})
        EXPECT_EQ(record_row_id(line), "") << line;
}

}  // namespace
