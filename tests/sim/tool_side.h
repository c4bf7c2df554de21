// The tool's end of the simulated device's line, for tests: opens the
// device's slave path raw, writes bytes, reads bytes and SLIP frames with
// limits. Frames are built and taken apart here by hand, independently of
// the simulator's own SLIP code.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "slip_bytes.h"

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

class ToolSide {
public:
    explicit ToolSide(const std::string& path);
    ~ToolSide();
    ToolSide(const ToolSide&) = delete;
    ToolSide& operator=(const ToolSide&) = delete;

    void write(const Bytes& bytes);
    void write(std::string_view text);
    // Whatever arrives until nothing more has come for `quiet`.
    Bytes readAvailable(milliseconds quiet = milliseconds(150));
    // Exactly n bytes, or fewer when `limit` passes first.
    Bytes readExactly(size_t n, milliseconds limit = milliseconds(3000));
    // The next non-empty SLIP frame, unescaped (bytes before its first END
    // are skipped); nothing when `limit` passes first or an escape is broken.
    std::optional<Bytes> readFrame(milliseconds limit = milliseconds(3000));
    void discardInput();

private:
    bool readByte(uint8_t& byte, std::chrono::steady_clock::time_point deadline);
    int fd_ = -1;
};

struct Response {
    uint8_t direction = 0;
    uint8_t command = 0;
    uint16_t size = 0;
    uint32_t value = 0;
    Bytes data;
};

std::optional<Response> parseResponse(const Bytes& frame);
Bytes requestFrame(uint8_t command, const Bytes& payload, uint32_t checksum);
uint32_t xorChecksum(const Bytes& data);
Bytes words(std::initializer_list<uint32_t> values);
Bytes concat(const Bytes& a, const Bytes& b);
Bytes text(std::string_view s);

// A data request payload: header words (size, sequence, 0, 0), then data.
Bytes blockPayload(uint32_t sequence, const Bytes& data);

const Bytes& syncPayload();
const Bytes& settingsReaderProgram();  // 68 bytes, load at 0x40100000, entry 0x40100018
