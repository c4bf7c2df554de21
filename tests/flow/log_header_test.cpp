// The header and the outcome of a log file a technician sends, and the file
// made of them around the log's own lines.
#include "kept/log_header.h"
#include "kept/log_file_record.h"

#include <gtest/gtest.h>

#include <fstream>

#include <cstdio>
#include <string>

#include "link/diag.h"
#include "link/log_record.h"
#include "link/version.h"
#include "log_file_parts.h"
#include "temp_file.h"

namespace {

// 2026-12-16 11:05:09 UTC.
constexpr std::time_t kNoon = 1797419109;

// The offset is in minutes east of UTC and shifts the printed clock: 11:05:09 with 180 gives
// 14:05:09 +03:00, with -210 it gives 07:35:09 -03:30. An empty port or image name drops its whole
// line; an empty serial, size or MD5 drops just its own part.
TEST(LogHeader, NamesTheTimeWithItsOffsetAndOnlyWhatIsKnown) {
    struct Case {
        const char* name;
        LogHeader header;
        const char* text;
    };
    const Case cases[] = {
        {"Moscow, a raw image on a USB port",
         {kNoon, 180, "0.1.0", "Linux 6.1.0 x86_64", "ttyACM0", "1024", "прошивка.bin", 5000,
          "0123456789abcdef0123456789abcdef"},
         "# Pelorus Wi-Fi Firmware Update 0.1.0\r\n"
         "# Начало: 2026-12-16 14:05:09 +03:00\r\n"
         "# Система: Linux 6.1.0 x86_64\r\n"
         "# Порт: ttyACM0, серийный номер 1024\r\n"
         "# Образ: прошивка.bin, 5000 байт, MD5 0123456789abcdef0123456789abcdef\r\n"},
        {"west of Greenwich by a half hour, no serial, an image gone",
         {kNoon, -(3 * 60 + 30), "0.2.0", "Windows 10.0.19045", "COM7", "", "a.rom", std::nullopt, ""},
         "# Pelorus Wi-Fi Firmware Update 0.2.0\r\n"
         "# Начало: 2026-12-16 07:35:09 -03:30\r\n"
         "# Система: Windows 10.0.19045\r\n"
         "# Порт: COM7\r\n"
         "# Образ: a.rom\r\n"},
        {"nothing opened", {kNoon, 0, "0.1.0", "Linux", "", "", "", std::nullopt, ""},
         "# Pelorus Wi-Fi Firmware Update 0.1.0\r\n"
         "# Начало: 2026-12-16 11:05:09 +00:00\r\n"
         "# Система: Linux\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(log_header_text(c.header), c.text) << c.name;
}

// Each message opens with its own "# Итог: " line and its further lines are indented under it.
// Both \n and \r\n inside a message end a line, and both come out as \r\n. 19.26 seconds are
// rounded to 19.3.
TEST(LogHeader, TheOutcomeHasEveryLineOfWhatTheUserSaw) {
    EXPECT_EQ(log_outcome_text({{"Ошибка при прошивке 0\nМодуль Wi-Fi не отвечает.\r\nПроверьте кабель USB"}, 19.26, 1}),
              "# Итог: Ошибка при прошивке 0\r\n"
              "#       Модуль Wi-Fi не отвечает.\r\n"
              "#       Проверьте кабель USB\r\n"
              "# Код завершения: 1\r\n"
              "# Длительность: 19.3 с\r\n");
    // Without an exit code its line is left out, not printed as 0.
    EXPECT_EQ(log_outcome_text({{"Первое", "Второе"}, 0.04, std::nullopt}),
              "# Итог: Первое\r\n# Итог: Второе\r\n# Длительность: 0.0 с\r\n");
    EXPECT_EQ(log_outcome_text({{}, 2, std::nullopt}), "# Итог: сообщений не было\r\n# Длительность: 2.0 с\r\n");
}

TEST(LogHeader, TheLocalOffsetFollowsTheTimeZone) {
    const char* saved = std::getenv("TZ");
    // Copied before the first setenv, which may invalidate the pointer getenv returned; later that
    // pointer serves only to tell an unset TZ from a set one.
    const std::string before = saved ? saved : "";
    ::setenv("TZ", "MSK-3", 1);
    ::tzset();
    // POSIX TZ strings count the offset westward, so "MSK-3" lies three hours east of Greenwich:
    // +180.
    EXPECT_EQ(local_utc_offset_minutes(kNoon), 180);
    ::setenv("TZ", "NST+3:30", 1);
    ::tzset();
    // West by 3:30, so -(3 * 60 + 30) = -210; the minutes take the sign of the hours.
    EXPECT_EQ(local_utc_offset_minutes(kNoon), -210);
    if (saved)
        ::setenv("TZ", before.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// The log's lines stay byte for byte; the header comes before them with
// what the command noted while they were written, the outcome after.
TEST(LogFileRecord, PutsTheHeaderBeforeTheLinesWrittenAndTheOutcomeAfter) {
    TempFile image(std::vector<uint8_t>{'a', 'b', 'c'}, "образ.bin");
    // The process id keeps test processes running at the same time off each other's file.
    const std::string path = ::testing::TempDir() + "pelorus-record-" + std::to_string(::getpid()) + ".log";
    std::FILE* file = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    FILE* before = diag_set_output(nullptr);
    FILE* copy = diag_set_copy(file);
    {
        // The port and image are noted only after the first line is logged, so the header cannot
        // be complete until finish. The block ends the record's life while the file is still open.
        LogFileRecord record(file);
        diag_log(DIAG_NOTICE, "Connecting to %s", "ttyUSB9");
        log_record_port("ttyUSB9");
        // The bytes the command read, whatever the file holds by its end.
        log_record_image(image.path(), 3, "900150983cd24fb0d6963f7d28e17f72");
        // The temporary stream is closed at the end of this statement, so the 18 new bytes are on
        // disk before finish; the header must still say 3 bytes.
        std::ofstream(image.path(), std::ios::binary) << "replaced meanwhile";
        // Printed without a line end, so the error logged next continues the same line: "..error:
        // no answer".
        diag_print(DIAG_NOTICE, "..");
        diag_log(DIAG_ERROR, "no answer");
        log_record_message("Ошибка при прошивке 0\nПроверьте кабель USB");
        record.finish(1);
        record.finish(0);  // once only
    }
    // The copy is detached before fclose, so that the log never holds a closed stream.
    diag_set_copy(copy);
    diag_set_output(before);
    std::fclose(file);

    std::FILE* in = std::fopen(path.c_str(), "rb");
    std::string text;
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0) text.append(block, got);
    std::fclose(in);
    std::remove(path.c_str());

    const LogFileParts parts = split_log_file(text);
    EXPECT_EQ(parts.body, "Connecting to ttyUSB9\r\n..error: no answer\r\n");
    EXPECT_TRUE(parts.header.starts_with(std::string("# Pelorus Wi-Fi Firmware Update ") + pelorus_version() + "\r\n"))
        << parts.header;
    EXPECT_NE(parts.header.find("# Порт: ttyUSB9\r\n"), std::string::npos) << parts.header;
    EXPECT_NE(parts.header.find("# Образ: образ.bin, 3 байта, MD5 900150983cd24fb0d6963f7d28e17f72\r\n"),
              std::string::npos)
        << parts.header;
    // Compared only up to the duration, since the time taken varies from run to run.
    EXPECT_TRUE(parts.outcome.starts_with("# Итог: Ошибка при прошивке 0\r\n#       Проверьте кабель USB\r\n"
                                          "# Код завершения: 1\r\n# Длительность: "))
        << parts.outcome;
}

}  // namespace
