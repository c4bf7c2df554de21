#include <gtest/gtest.h>

#include <string>

#include "link/diag.h"
#include "stdout_capture.h"

namespace {

struct LogCase {
    int level;
    const char* expected;
};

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
