// The module's flash and RAM with the simulator's ROM routines, running a
// program for its RAM as the loader would start it: for the tests of the
// programs themselves, without a line in between.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "loader/flash_verify.h"
#include "sim/cpu.h"
#include "sim/protocol.h"
#include "slip_bytes.h"

struct RamProgramModule {
    static constexpr int kEraseMs = 40;
    sim::NorFlash flash{sim::kFlashSize};
    sim::Ram ram;
    std::vector<std::vector<uint8_t>> frames;      // as handed to the line
    std::vector<std::chrono::milliseconds> worked;  // how long the program had erased before each
    sim::RomServices rom{flash, ram,
                         [this](std::span<const uint8_t> bytes, std::chrono::milliseconds before) {
                             frames.emplace_back(bytes.begin(), bytes.end());
                             worked.push_back(before);
                         },
                         kEraseMs};

    // Loaded at 0x40100000 and started at `entry`.
    sim::RunResult run(const std::vector<unsigned char>& program, uint32_t entry) {
        ram.write(0x40100000, program);
        return sim::runProgram(entry, rom);
    }
};

// The MD5 of `length` bytes of `bytes` from `from` (to the end at most), as bytes.
inline std::vector<uint8_t> digestOf(const std::vector<uint8_t>& bytes, size_t from = 0, size_t length = SIZE_MAX) {
    length = std::min(length, bytes.size() - from);
    const Md5Digest d = md5_of(bytes.data() + from, length);
    return std::vector<uint8_t>(d.begin(), d.end());
}

// `body` as a program's one SLIP frame on the line.
inline std::vector<uint8_t> frameOf(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> frame{0xC0};
    const std::vector<uint8_t> escaped = slipEscaped(body);
    frame.insert(frame.end(), escaped.begin(), escaped.end());
    frame.push_back(0xC0);
    return frame;
}
