/*
 * Reads a program's reply of known size under a time-out of its own, then checks that it arrived
 * whole and has a frame mark at both ends. Failures are logged and noted for the user's message.
 */
#include "loader/program_reply.h"

#include <algorithm>

#include "link/diag.h"
#include "link/serialport.h"
#include "link/slip.h"
#include "loader/loader_failure.h"
#include "loader/progress.h"
#include "loader/session.h"

int program_reply_timeout_ms(uint64_t bytes_hashed, uint32_t sectors_written, uint32_t reply_size) {
    const uint64_t bytes_per_second = espcomm_settings.baudrate > 10 ? espcomm_settings.baudrate / 10 : 1;
    const uint64_t line_ms = 2 * uint64_t{reply_size} * 1000 / bytes_per_second;
    // At 9600 baud, 1 MiB hashed, 2 sectors and 960 reply bytes give 2000 + 4096 + 1000 + 2000 =
    // 9096 ms.
    return static_cast<int>(2000 + bytes_hashed / 1024 * 4 + uint64_t{sectors_written} * 500 + line_ms);
}

namespace {

// The reply's bytes, in pieces of `step_bytes` (all at once for 0), a step
// of the progress after each; the count taken, 0 when one piece failed.
int receivePieces(std::vector<unsigned char>& reply, uint32_t step_bytes) {
    const auto size = static_cast<uint32_t>(reply.size());
    LoaderProgress* progress = step_bytes > 0 ? espcomm_progress() : nullptr;
    // Without an installed progress the reply is taken in one call, whatever step_bytes says. With
    // one, 1000 bytes in steps of 400 arrive as 400, 400 and 200.
    const uint32_t piece = progress ? step_bytes : size;
    for (uint32_t done = 0; done < size;) {
        const uint32_t count = std::min(piece, size - done);
        // One short piece makes the whole result 0, even after complete ones.
        if (serialport_receive_unescaped(reply.data() + done, static_cast<int>(count)) != static_cast<int>(count))
            return 0;
        done += count;
        if (progress) {
            progress->step();
            progress->pump();
        }
    }
    return static_cast<int>(size);
}

}  // namespace

bool espcomm_read_program_reply(std::vector<unsigned char>& reply, int timeout_ms, const char* program,
                                uint32_t step_bytes) {
    const int remembered = serialport_current_timeout();
    serialport_apply_timeout(timeout_ms);
    const int got = receivePieces(reply, step_bytes);
    // Restored before the result is looked at, so the failing returns leave the port's time-out as
    // it was too.
    serialport_apply_timeout(remembered);
    if (got != static_cast<int>(reply.size())) {
        diag_log(DIAG_ERROR, "no reply from the %s", program);
        loader_failure_note(got <= 0 ? LoaderFailureKind::NoAnswer : LoaderFailureKind::BadAnswer);
        return false;
    }
    // Reads the first and last byte, so the caller must pass a reply that is not empty.
    if (reply.front() != 0xC0 || reply.back() != 0xC0) {
        diag_log(DIAG_ERROR, "the %s's reply is not one frame", program);
        loader_failure_note(LoaderFailureKind::BadAnswer);
        return false;
    }
    return true;
}
