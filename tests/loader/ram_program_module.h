// The module's flash and RAM with the simulator's ROM routines, running a
// program for its RAM as the loader would start it: for the tests of the
// programs themselves, without a line in between.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/cpu.h"
#include "sim/protocol.h"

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
