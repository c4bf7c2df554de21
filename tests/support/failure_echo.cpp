// Tests capture standard output to check the diagnostic log, and the test
// runner prints its failures there too; echo each failure to standard error
// so a failure is never swallowed by a capture.
#include <gtest/gtest.h>

#include <cstdio>

namespace {

class FailureEcho : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.failed()) return;
        std::fprintf(stderr, "%s:%d: Failure\n%s\n", result.file_name() ? result.file_name() : "?",
                     result.line_number(), result.summary());
    }
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailureEcho);
    return true;
}();

}  // namespace

// Referenced from the capture so that linking the capture links this too.
bool pelorus_failure_echo_registered() { return registered; }
