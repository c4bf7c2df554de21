/*
 * Carries bytes over the serial port in escaped form, so that a raw C0 can mark the ends of a
 * frame. Senders replace C0 and DB in the data by two-byte pairs, and the receiver turns the pairs
 * back. The end byte travels through its own send and receive calls, so a caller puts a frame
 * together from these parts in order.
 */
#include "slip.h"

#include "diag.h"
#include "serialport.h"

namespace {

constexpr unsigned char kEnd = 0xC0;
constexpr unsigned char kEsc = 0xDB;
// The two escape pairs: DB DC stands for C0, DB DD for DB.
constexpr unsigned char kEscapePairs[4] = {0xDB, 0xDC, 0xDB, 0xDD};
constexpr unsigned int kBlockLimit = 2048;

}  // namespace

extern "C" {

// `out` must have room for twice `count`, as every byte may need a pair; nothing here checks it.
// For example 01 C0 DB becomes 01 DB DC DB DD, and 5 is returned.
unsigned int serialport_escape(const unsigned char* data, unsigned int count, unsigned char* out) {
    unsigned int length = 0;
    for (unsigned int i = 0; i < count; ++i) {
        if (data[i] == kEnd) {
            out[length++] = kEscapePairs[0];
            out[length++] = kEscapePairs[1];
        } else if (data[i] == kEsc) {
            out[length++] = kEscapePairs[2];
            out[length++] = kEscapePairs[3];
        } else {
            out[length++] = data[i];
        }
    }
    return length;
}

// 5000 bytes go out as source pieces of 2048, 2048 and 904. A return of 0 does not mean nothing
// was sent: earlier pieces may already be out.
unsigned int serialport_send_escaped_block(const unsigned char* data, unsigned int count) {
    // Escaping into one buffer lets a frame part go out in paced writes of
    // whole pieces; a longer buffer goes out in several such pieces, and only
    // a buffer sent in full counts as sent.
    unsigned char escaped[2 * kBlockLimit];
    for (unsigned int done = 0; done < count;) {
        const unsigned int piece = count - done < kBlockLimit ? count - done : kBlockLimit;
        const unsigned int length = serialport_escape(data + done, piece, escaped);
        int written = serialport_write_raw(escaped, length);
        if (written != static_cast<int>(length)) {
            diag_log(DIAG_ERROR, "failed sending %d bytes", static_cast<int>(length));
            return 0;
        }
        done += piece;
    }
    serialport_wait_output();
    return count;
}

// From 2048 bytes up, each source byte is a write of its own, and serialport_write_raw pauses
// after each: with the default 1 ms sleep, 2048 bytes spend over two seconds in pauses.
unsigned int serialport_send_escaped(const unsigned char* data, unsigned int count) {
    if (count < kBlockLimit) return serialport_send_escaped_block(data, count);
    for (unsigned int i = 0; i < count; ++i) {
        if (data[i] == kEnd) {
            if (serialport_write_raw(kEscapePairs, 2) != 2) {
                diag_log(DIAG_ERROR, "failed substituting 0xC0");
                return 0;
            }
        } else if (data[i] == kEsc) {
            if (serialport_write_raw(kEscapePairs + 2, 2) != 2) {
                diag_log(DIAG_ERROR, "failed substituting 0xDB");
                return 0;
            }
        } else if (serialport_write_raw(data + i, 1) != 1) {
            diag_log(DIAG_ERROR, "failed sending byte %i", static_cast<int>(i));
            return 0;
        }
    }
    serialport_wait_output();
    return count;
}

int serialport_send_end_byte(void) {
    // Written raw, past the escaping, because here C0 is the delimiter and not data.
    if (serialport_write_raw(&kEnd, 1) != 1) {
        diag_log(DIAG_ERROR, "failed sending 0xC0");
        return 0;
    }
    serialport_wait_output();
    return 1;
}

// `count` is in decoded bytes: for 2, the input DB DC 41 takes three reads and stores C0 41. Each
// read has the full time-out to itself. On failure the result is 0 even if part of `buffer` is
// already filled.
int serialport_receive_unescaped(unsigned char* buffer, int count) {
    if (count <= 0) return 0;
    for (int stored = 0; stored < count; ++stored) {
        unsigned char byte;
        if (serialport_read_raw(&byte, 1) != 1) {
            diag_log(DIAG_ERROR, "failed reading byte");
            return 0;
        }
        if (byte == kEsc) {
            if (serialport_read_raw(&byte, 1) != 1) {
                diag_log(DIAG_ERROR, "failed reading byte for unslip");
                return 0;
            }
            if (byte == 0xDC) {
                byte = kEnd;
            } else if (byte == 0xDD) {
                byte = kEsc;
            } else {
                diag_log(DIAG_ERROR, "unslip sequence wrong");
                return 0;
            }
        }
        buffer[stored] = byte;
    }
    return count;
}

// A byte other than C0 is consumed, not put back, so the next read starts after it.
int serialport_receive_C0(void) {
    unsigned char byte;
    if (serialport_read_raw(&byte, 1) != 1) return 0;
    if (byte == kEnd) return 1;
    diag_log(DIAG_DETAIL, "serialport_receive_C0: %02X instead of C0", byte);
    return 0;
}

}  // extern "C"
