// The wait for written bytes to leave the port watches the driver's output
// queue instead of the system's unbounded drain: it returns once the far end
// has taken what was written, and from a far end that takes nothing it
// returns all the same. A stream socket stands in for the port: its output
// queue is what the far end has not read yet.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "link/serial_device.h"
#include "link/serialport.h"
#include "stdout_capture.h"

namespace {

using namespace std::chrono_literals;

int unread(int fd) {
    int count = -1;
    return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

TEST(SerialPortOutput, WaitEndsWhenTheFarEndTookItOrNeverWill) {
    for (const bool far_end_reads : {true, false}) {
        SCOPED_TRACE(far_end_reads ? "the far end reads late" : "the far end never reads");
        StdoutCapture quiet;
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        serial_device::adopt(ends[0]);
        // A fast line: the queue of a socket counts its buffers' whole size.
        serialport_apply_line_settings(921600);
        serialport_apply_timeout(2000);
        const std::vector<unsigned char> bytes(3000, 0x55);
        ASSERT_EQ(serialport_write_raw(bytes.data(), static_cast<unsigned>(bytes.size())), 3000);

        std::thread far_end;
        if (far_end_reads)
            far_end = std::thread([fd = ends[1]] {
                std::this_thread::sleep_for(300ms);
                std::vector<unsigned char> taken(3000);
                for (size_t got = 0; got < taken.size();) {
                    const ssize_t n = ::read(fd, taken.data() + got, taken.size() - got);
                    if (n <= 0) return;
                    got += static_cast<size_t>(n);
                }
            });
        auto waited = std::async(std::launch::async, [] { serialport_wait_output(); });
        // Not a time goal: only that it ends at all (a hung wait never does).
        ASSERT_EQ(waited.wait_for(60s), std::future_status::ready);
        if (far_end_reads) {
            EXPECT_EQ(unread(ends[1]), 0) << "returned before the far end had taken the bytes";
        }
        if (far_end.joinable()) far_end.join();
        serial_device::close();
        ::close(ends[1]);
    }
}

}  // namespace
