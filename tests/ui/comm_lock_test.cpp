// The serial component and the native port of link/ exclude each other on
// the same device, whichever holds it first, also when running as root.
#include "link/serialport.h"
#include "ui/platform/Errors.h"
#include "ui/platform/TVaComm.h"
#include "ui_test_support.h"

#include "pty_pair.h"
#include "stdout_capture.h"

#include <gtest/gtest.h>

namespace {

// The side that opens the port first; the other one must then be refused.
enum class Holder { Component, Native };

class PortExclusion : public testing::TestWithParam<Holder> {
protected:
    std::string Path() const { return pty.slavePath(); }

    // Declared before comm, so it is destroyed after it: the component goes while the terminal
    // still exists.
    PtyPair pty;
    TVaComm comm;
};

TEST_P(PortExclusion, TheOtherSideFailsUntilThePortIsReleased) {
    comm.SetDeviceName(QString::fromStdString(Path()));
    if (GetParam() == Holder::Component) {
        comm.Open();
        // Capturing starts after the component has the port, so the log holds only the native
        // side's attempt.
        StdoutCapture log;
        // The native call reports failure by returning 0, unlike the component, which throws.
        EXPECT_EQ(serialport_connect(Path().c_str(), 9600), 0);
        EXPECT_NE(log.text().find("Failed to open " + Path() + "\r\n"), std::string::npos) << log.text();
        EXPECT_EQ(serialport_is_connected(), 0);

        comm.Close();
        // The same call that was just refused now succeeds, so the component's hold was the only
        // obstacle.
        EXPECT_NE(serialport_connect(Path().c_str(), 9600), 0);
        // The native connection is not tied to an object of this test, so it has to be closed by
        // hand.
        serialport_disconnect();
    } else {
        StdoutCapture log;  // the native port logs each step
        ASSERT_NE(serialport_connect(Path().c_str(), 9600), 0);
        try {
            // Open() must throw to pass; returning normally reaches the explicit failure below it.
            comm.Open();
            ADD_FAILURE() << "the component opened a port the native side holds";
        } catch (const EComError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromStdString(Path()))) << e.what();
        }
        // A refused Open() must not leave the component believing that it has the port.
        EXPECT_FALSE(comm.Active());

        serialport_disconnect();
        // The component that was refused is used again, which shows that the failure left it able
        // to open.
        EXPECT_NO_THROW(comm.Open());
        EXPECT_TRUE(comm.Active());
    }
}

INSTANTIATE_TEST_SUITE_P(HeldBy, PortExclusion, testing::Values(Holder::Component, Holder::Native),
                         [](const testing::TestParamInfo<Holder>& info) {
                             // Puts a word in the test's name in place of the default index 0 or
                             // 1.
                             return std::string(info.param == Holder::Component ? "Component" : "Native");
                         });

}  // namespace
