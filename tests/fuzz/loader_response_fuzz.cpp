// The ROM-loader client's receive side: any bytes as the loader's answer to
// one command (header, size, data part, error flag, escapes, input that
// stops short). The bytes reach the real exchange through a socket pair
// whose far end the harness fills and then shuts, so a short answer ends at
// once instead of after the port's time-out. What the client writes is read
// off the far end as a device would: left unread, it would stay queued and
// every command would wait out the port's grace for its bytes to leave.
//
// Input: one control byte (which command is asked, how many answers are
// read, the mode flags), then the bytes the loader sends.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <thread>

#include "fuzz_check.h"
#include "link/diag.h"
#include "link/serial_device.h"
#include "link/serialport.h"
#include "loader/espcomm.h"

namespace {

constexpr uint8_t kCommands[8] = {RECEIVE_ONLY,       LOADER_SYNC,        FLASH_DOWNLOAD_BEGIN, FLASH_DOWNLOAD_DATA,
                                  FLASH_DOWNLOAD_FINISH, RAM_DOWNLOAD_BEGIN, RAM_DOWNLOAD_DATA,    RAM_DOWNLOAD_FINISH};
// A payload with both bytes that need escaping.
constexpr unsigned char kPayload[16] = {0xC0, 0xDB, 0x00, 0x01, 0xDB, 0xDC, 0xC0, 0xDD,
                                        0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
// More than a socket buffer holds would block the harness's own write.
constexpr size_t kMaxAnswer = 65536;

void noPause(int) {}

bool setUp() {
    serialport_pause = noPause;
    // The log lines are formatted and written, but not kept.
    diag_set_output(std::fopen("/dev/null", "w"));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setUp();
    (void)ready;
    if (size < 1 || size - 1 > kMaxAnswer) return 0;
    const uint8_t control = data[0];
    const uint8_t command = kCommands[control & 7];
    espcomm_syncing = (control >> 3) & 1;
    espcomm_bulk_transfer = (control >> 4) & 1;
    const int timeout_ms = (control & 0x20) ? 30000 : 0;
    const int answers = 1 + (control >> 6);  // a sync reads several

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
    const size_t length = size - 1;
    if (length > 0 && ::write(ends[1], data + 1, length) != static_cast<ssize_t>(length)) {
        ::close(ends[0]);
        ::close(ends[1]);
        return 0;
    }
    ::shutdown(ends[1], SHUT_WR);
    // Ends when the client closes its end.
    std::thread reader([far = ends[1]] {
        unsigned char sink[4096];
        while (::read(far, sink, sizeof sink) > 0) {
        }
    });
    serial_device::adopt(ends[0]);
    // A socket counts its queue in buffer memory, not bytes: the fastest
    // line keeps the wait for that queue to leave short.
    serialport_apply_line_settings(921600);
    serialport_apply_timeout(2000);

    for (int i = 0; i < answers; ++i) {
        const uint8_t asked = i == 0 ? command : static_cast<uint8_t>(RECEIVE_ONLY);
        espcomm_request.checksum = espcomm_xor_checksum(kPayload, sizeof kPayload);
        const uint32_t value = espcomm_send_command(asked, asked == RECEIVE_ONLY ? nullptr : kPayload,
                                                    asked == RECEIVE_ONLY ? 0 : sizeof kPayload, timeout_ms);
        // A value is only ever returned for a well-formed answer to what was asked.
        if (value != 0) {
            FUZZ_CHECK(espcomm_response.direction == 1);
            FUZZ_CHECK(asked == RECEIVE_ONLY || espcomm_response.command == asked);
            FUZZ_CHECK(espcomm_response.value == value);
            FUZZ_CHECK(espcomm_response.size == 0 || espcomm_response_data[0] != 1);
        }
        // The caller's time-out is back in force whatever happened.
        FUZZ_CHECK(serialport_current_timeout() == 2000);
    }
    serialport_disconnect();
    FUZZ_CHECK(!serialport_is_connected());
    reader.join();
    ::close(ends[1]);
    espcomm_syncing = 0;
    espcomm_bulk_transfer = 0;
    return 0;
}
