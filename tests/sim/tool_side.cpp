/*
 * Drives one end of a serial line in raw bytes, and builds and parses the framed packets that
 * cross it. The descriptor is non-blocking, so waiting is done in poll. The counted and framed
 * reads share a byte-at-a-time reader and fix one deadline per call, so a slow trickle of bytes
 * cannot extend their limit. A request goes through requestFrame and then write; a reply comes
 * back through readFrame, which removes the framing, and then parseResponse, which splits off the
 * header.
 */
#include "tool_side.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {
using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as waiting forever; with the deadline
// past, poll just checks once and returns.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}
}  // namespace

ToolSide::ToolSide(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
    termios t{};
    tcgetattr(fd_, &t);
    // Raw mode turns off echo, line buffering and the special meaning of control characters, so
    // binary bytes such as 0x03 or 0x0D pass unchanged.
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
}

ToolSide::~ToolSide() {
    if (fd_ >= 0) ::close(fd_);
}

void ToolSide::write(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The output queue is full: wait up to 100 ms for room, then retry from done, which
            // keeps count of the bytes already accepted.
            if (errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            throw std::runtime_error(std::string("write: ") + std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
}

void ToolSide::write(std::string_view s) { write(text(s)); }

Bytes ToolSide::readAvailable(milliseconds quiet) {
    Bytes out;
    uint8_t buf[4096];
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

bool ToolSide::readByte(uint8_t& byte, Clock::time_point deadline) {
    for (;;) {
        // Reading comes before polling, so a byte already queued is returned even when the
        // deadline has passed.
        ssize_t n = ::read(fd_, &byte, 1);
        if (n == 1) return true;
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, remainingMs(deadline)) <= 0) return false;
    }
}

Bytes ToolSide::readExactly(size_t n, milliseconds limit) {
    Bytes out;
    const auto deadline = Clock::now() + limit;
    uint8_t byte;
    while (out.size() < n && readByte(byte, deadline)) out.push_back(byte);
    return out;
}

std::optional<Bytes> ToolSide::readFrame(milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    uint8_t byte = 0;
    do {
        if (!readByte(byte, deadline)) return std::nullopt;
    } while (byte != 0xC0);
    Bytes body;
    for (;;) {
        if (!readByte(byte, deadline)) return std::nullopt;
        if (byte == 0xC0) {
            // Two 0xC0 in a row enclose nothing, so the second is taken as the opening of the next
            // frame. This keeps the reader in step when it starts on the closing byte of an
            // earlier frame.
            if (body.empty()) continue;
            break;
        }
        body.push_back(byte);
    }
    Bytes out;
    // Escapes are undone only after the frame's end is found, since a 0xC0 restored earlier would
    // look like that end. DB DC 01 DB DD becomes C0 01 DB; a 0xDB at the end or before any other
    // byte rejects the frame.
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] != 0xDB) {
            out.push_back(body[i]);
        } else if (i + 1 < body.size() && body[i + 1] == 0xDC) {
            out.push_back(0xC0);
            ++i;
        } else if (i + 1 < body.size() && body[i + 1] == 0xDD) {
            out.push_back(0xDB);
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

void ToolSide::discardInput() { tcflush(fd_, TCIFLUSH); }


std::optional<Response> parseResponse(const Bytes& frame) {
    if (frame.size() < 8) return std::nullopt;
    Response r;
    r.direction = frame[0];
    r.command = frame[1];
    r.size = static_cast<uint16_t>(frame[2] | frame[3] << 8);
    // Each byte is widened before shifting: as a plain int, a top byte of 0x80 or more shifted by
    // 24 would not fit.
    r.value = uint32_t{frame[4]} | uint32_t{frame[5]} << 8 | uint32_t{frame[6]} << 16 | uint32_t{frame[7]} << 24;
    r.data.assign(frame.begin() + 8, frame.end());
    return r;
}

Bytes requestFrame(uint8_t command, const Bytes& payload, uint32_t checksum) {
    // The length is that of the payload before escaping, low byte first: 300 bytes give 0x2C 0x01.
    // Two bytes hold at most 65535.
    Bytes header{0, command, static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)};
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<uint8_t>(checksum >> (8 * i)));
    Bytes out{0xC0};
    Bytes h = slipEscaped(header), p = slipEscaped(payload);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), p.begin(), p.end());
    out.push_back(0xC0);
    return out;
}

uint32_t xorChecksum(const Bytes& data) {
    // The seed is also the result for empty data. For 01 02 it goes 0xEF, 0xEE, 0xEC; the upper 24
    // bits stay zero.
    uint32_t sum = 0xEF;
    for (uint8_t b : data) sum ^= b;
    return sum;
}

Bytes words(std::initializer_list<uint32_t> values) {
    Bytes out;
    // Low byte first whatever the host's byte order: 0x40100018 becomes 18 00 10 40.
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

Bytes concat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes blockPayload(uint32_t sequence, const Bytes& data) {
    return concat(words({static_cast<uint32_t>(data.size()), sequence, 0, 0}), data);
}

const Bytes& syncPayload() {
    static const Bytes payload = [] {
        Bytes p{0x07, 0x07, 0x12, 0x20};
        // resize fills only the added places, so the four leading bytes stay and 32 bytes of 0x55
        // follow.
        p.resize(36, 0x55);
        return p;
    }();
    return payload;
}

const Bytes& settingsReaderProgram() {
    static const Bytes program{
        0x00, 0x90, 0x3F, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x80, 0x3C, 0x00, 0x40,
        0x1C, 0x4B, 0x00, 0x40, 0x00, 0x80, 0xFE, 0x3F, 0xC1, 0xFC, 0xFF, 0xD1, 0xF9, 0xFF, 0x2D, 0x0D,
        0x31, 0xFD, 0xFF, 0x41, 0xF8, 0xFF, 0x4A, 0xDD, 0x51, 0xFA, 0xFF, 0xC0, 0x05, 0x00, 0x21, 0xF9,
        0xFF, 0x31, 0xF4, 0xFF, 0x41, 0xF6, 0xFF, 0xC0, 0x04, 0x00, 0x0B, 0xCC, 0x56, 0xEC, 0xFD, 0x06,
        0xFF, 0xFF, 0x00, 0x00,
    };
    return program;
}
