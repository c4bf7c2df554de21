/*
 * Carries out one exchange with the loader: espcomm_send_command sends the request frame, waits
 * for the END that opens the response, reads the header, then the data part if there is one, then
 * the closing END, and last compares direction and command. The header and data part stay in
 * module-wide variables for the caller to inspect. Each failure in the exchange notes its kind
 * through loader_failure_note and returns 0. A good response may also carry the value 0, so the
 * return value alone does not tell the two apart.
 */
#include "loader/espcomm.h"

#include <cstdlib>

#include "link/diag.h"
#include "link/serialport.h"
#include "link/slip.h"
#include "loader/loader_failure.h"
#include "loader/words.h"

LoaderRequestHeader espcomm_request = {0, 0, 0, 0};
LoaderResponseHeader espcomm_response = {0, 0, 0, 0};
unsigned char* espcomm_response_data = nullptr;
int espcomm_syncing = 0;
int espcomm_bulk_transfer = 0;
void* (*espcomm_allocate)(size_t) = std::malloc;

namespace {

constexpr int kPauseAfterRequestMs = 5;

int bulkLevel(int level) { return espcomm_bulk_transfer ? DIAG_TRACE : level; }
int syncLevel(int level) { return espcomm_syncing ? DIAG_TRACE : level; }

// The low byte goes first: a size of 0x0410 is sent as 10 04.
void encodeRequest(const LoaderRequestHeader& h, unsigned char out[LOADER_HEADER_SIZE]) {
    out[0] = h.direction;
    out[1] = h.command;
    out[2] = static_cast<unsigned char>(h.size);
    out[3] = static_cast<unsigned char>(h.size >> 8);
    put_le32(out + 4, h.checksum);
}

LoaderResponseHeader decodeResponse(const unsigned char in[LOADER_HEADER_SIZE]) {
    LoaderResponseHeader h;
    h.direction = in[0];
    h.command = in[1];
    h.size = static_cast<uint16_t>(in[2] | (in[3] << 8));
    h.value = static_cast<uint32_t>(in[4]) | static_cast<uint32_t>(in[5]) << 8 |
              static_cast<uint32_t>(in[6]) << 16 | static_cast<uint32_t>(in[7]) << 24;
    return h;
}

// Fills every request field except the checksum, which goes out as the caller left it.
void sendRequest(uint8_t command, const unsigned char* payload, uint16_t size) {
    espcomm_request.direction = 0;
    espcomm_request.command = command;
    espcomm_request.size = size;
    unsigned char header[LOADER_HEADER_SIZE];
    encodeRequest(espcomm_request, header);

    // Send results are not looked at: a failed send is logged below us and
    // shows up as a missing response.
    serialport_send_end_byte();
    diag_log(bulkLevel(DIAG_DETAIL), "espcomm_send_command: sending command header");
    serialport_send_escaped(header, LOADER_HEADER_SIZE);
    if (size != 0) {
        diag_log(bulkLevel(DIAG_DETAIL), "espcomm_send_command: sending command payload");
        serialport_send_escaped(payload, size);
    } else {
        diag_log(DIAG_DETAIL, "espcomm_send_command: no payload");
    }
    serialport_send_end_byte();
}

// Reads the data part into a fresh buffer of exactly `size` bytes; false
// after logging when it cannot be had.
bool receiveDataPart(uint16_t size) {
    diag_log(bulkLevel(DIAG_DETAIL), "espcomm_send_command: receiving %i bytes of data", size);
    // The earlier data part is released first, so pointers kept into it become invalid here. If
    // the allocation then fails, espcomm_response_data is left null.
    std::free(espcomm_response_data);
    espcomm_response_data = static_cast<unsigned char*>(espcomm_allocate(size));
    if (!espcomm_response_data) {
        diag_log(DIAG_WARNING, "espcomm_send_command: can't allocate %i bytes of data", size);
        return false;
    }
    if (serialport_receive_unescaped(espcomm_response_data, size) == 0) {
        diag_log(DIAG_WARNING, "espcomm_send_command: cant receive slip payload data");
        return false;
    }
    return true;
}

}  // namespace

extern "C" uint32_t espcomm_send_command(uint8_t command, const unsigned char* payload, uint16_t size,
                                         int timeout_ms) {
    if (command != RECEIVE_ONLY) sendRequest(command, payload, size);

    // These two steps run for RECEIVE_ONLY as well, and before the caller's time-out is applied.
    serialport_wait_output();
    serialport_pause(kPauseAfterRequestMs);

    // Only the wait for the first END runs under the caller's time-out.
    int remembered = 0;
    if (timeout_ms != 0) {
        remembered = serialport_current_timeout();
        serialport_apply_timeout(timeout_ms);
    }
    int started = serialport_receive_C0();
    // Restored before the result is looked at, so that the early return below also puts the
    // remembered time-out back. With timeout_ms 0, remembered stays 0 and the port is left alone.
    if (remembered != 0) serialport_apply_timeout(remembered);
    if (!started) {
        diag_log(syncLevel(DIAG_WARNING), "espcomm_send_command: didn't receive command response");
        loader_failure_note(LoaderFailureKind::NoAnswer);
        return 0;
    }

    unsigned char header[LOADER_HEADER_SIZE];
    if (serialport_receive_unescaped(header, LOADER_HEADER_SIZE) == 0) {
        diag_log(DIAG_WARNING, "espcomm_send_command: can't receive command response header");
        loader_failure_note(LoaderFailureKind::BadAnswer);
        return 0;
    }
    // Stored before the data part and the closing END are read, so after a later failure
    // espcomm_response already holds the new header.
    espcomm_response = decodeResponse(header);

    const uint16_t data_size = espcomm_response.size;
    if (data_size != 0) {
        if (!receiveDataPart(data_size)) {
            loader_failure_note(LoaderFailureKind::BadAnswer);
            return 0;
        }
        // A first data byte of 1 marks an error whatever the command, and this is decided before
        // the command is compared.
        if (espcomm_response_data[0] == 1) {
            // A one-byte data part carries the flag but no error code.
            if (data_size >= 2)
                diag_log(DIAG_ERROR, "espcomm_send_command: received ERROR flag ERR=%02X", espcomm_response_data[1]);
            else
                diag_log(DIAG_ERROR, "espcomm_send_command: received ERROR flag ERR=??");
            // Take the frame's final END too: left on the line, it would be
            // read as the start of the next response and misframe it.
            serialport_receive_C0();
            loader_failure_note(LoaderFailureKind::ErrorFlag);
            return 0;
        }
        diag_log(DIAG_TRACE, "espcomm_send_command: received %x bytes: ", data_size);
        for (uint16_t i = 0; i < data_size; ++i) diag_log(DIAG_TRACE, "0x%02X ", espcomm_response_data[i]);
    }

    if (!serialport_receive_C0()) {
        diag_log(syncLevel(DIAG_WARNING), "espcomm_send_command: no final C0");
        loader_failure_note(LoaderFailureKind::BadAnswer);
        return 0;
    }

    // Compared only after the closing END has been read, so a mismatched response is still taken
    // whole from the line. RECEIVE_ONLY sent no command to match, so it accepts an answer to any
    // command.
    if (espcomm_response.direction == 1 &&
        (command == RECEIVE_ONLY || espcomm_response.command == command)) {
        diag_log(DIAG_TRACE, "espcomm_send_command: response 0x%08X", espcomm_response.value);
        return espcomm_response.value;
    }
    diag_log(DIAG_WARNING, "espcomm_send_command: wrong direction/command: 0x%02X 0x%02X, expected 0x%02X 0x%02X",
             espcomm_response.direction, espcomm_response.command, 1, command);
    loader_failure_note(LoaderFailureKind::BadAnswer);
    return 0;
}

extern "C" uint32_t espcomm_xor_checksum(const unsigned char* data, uint16_t length) {
    // For the bytes 01 02 the steps are EF, EE, EC. An empty region gives EF, and the upper 24
    // bits stay zero.
    uint32_t checksum = 0xEF;
    for (uint16_t i = 0; i < length; ++i) checksum ^= data[i];
    return checksum;
}
