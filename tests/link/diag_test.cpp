/*
 * Pins the exact bytes the diagnostic log emits: each case logs or prints while standard output is
 * captured, then compares the whole text. The last test moves the log to a temporary file, then to
 * nowhere, and reads the file back.
 */
#include <gtest/gtest.h>

#include <string>

#include "link/diag.h"
#include "stdout_capture.h"

namespace {

struct LogCase {
    int level;
    const char* expected;
};

// Levels 4 and 20 share two tabs and 21 prints nothing, so the rows fix both edges of that range.
TEST(DiagLog, PrefixByLevelAndCrLf) {
    const LogCase cases[] = {
        {0, "error: msg 7\r\n"},
        {1, "warning: msg 7\r\n"},
        {2, "msg 7\r\n"},
        {3, "\tmsg 7\r\n"},
        {4, "\t\tmsg 7\r\n"},
        {5, "\t\tmsg 7\r\n"},
        {20, "\t\tmsg 7\r\n"},
        {21, ""},
        {1000, ""},
    };
    for (const auto& c : cases) {
        StdoutCapture out;
        diag_log(c.level, "msg %d", 7);
        EXPECT_EQ(out.text(), c.expected) << "level " << c.level;
    }
}

TEST(DiagLog, FormatEndingInNewlineStillGetsCrLf) {
    StdoutCapture out;
    diag_log(3, "flush start");
    diag_log(2, "progress\n");
    EXPECT_EQ(out.text(), "\tflush start\r\nprogress\n\r\n");
}

// The level adds no tabs here, yet 21 still silences the text.
TEST(DiagPrint, BareTextWithoutPrefixOrLineEnd) {
    StdoutCapture out;
    diag_print(0, ".");
    diag_print(4, " [ %2d%% ]\n", 7);
    diag_print(21, "hidden");
    EXPECT_EQ(out.text(), ". [  7% ]\n");
}

TEST(DiagLog, ByteDumpLine) {
    StdoutCapture out;
    diag_log(4, "0x%02X ", 0x0A);
    EXPECT_EQ(out.text(), "\t\t0x0A \r\n");
}

}  // namespace

// A front end that keeps standard output for data points the log at a file
// of its own, or at nothing: the same bytes there, none on standard output.
TEST(DiagLog, ElsewhereOrNowhere) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    StdoutCapture out;
    std::FILE* previous = diag_set_output(file);
    EXPECT_EQ(previous, stdout);
    diag_log(3, "flush start");
    diag_print(0, ".");
    diag_flush();
    diag_set_output(nullptr);
    diag_log(0, "Failed to open %s", "ttyACM0");
    diag_print(0, ".");
    diag_flush();
    // The output setting outlives the test, so later cases capture nothing unless it is put back.
    diag_set_output(previous);
    EXPECT_EQ(out.text(), "");

    std::rewind(file);
    std::string logged(64, '\0');
    // Trims the 64-byte buffer to the 15 bytes read, so no padding zeros spoil the comparison.
    logged.resize(std::fread(logged.data(), 1, logged.size(), file));
    std::fclose(file);
    EXPECT_EQ(logged, "\tflush start\r\n.");
}
