// The core's state as the instruction groups see it: sixteen address
// registers, the shift amount, the program counter, and memory as a program
// reaches it, with the module's rules: code only in instruction RAM, which
// takes whole-word loads and stores only; data in data RAM; no store into
// the ROM's own data below its stack. Each group (exec_*.cpp) carries out
// its instructions; cpu.cpp runs them and does the ROM's routines.
#pragma once

#include "sim/memory.h"
#include "sim/xtensa.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

std::string hex8(uint32_t v);

class Core {
public:
    Core(uint32_t entry, Ram& ram) : pc(entry), ram_(ram) {}
    virtual ~Core() = default;

    std::array<uint32_t, 16> a{};
    uint32_t sar = 0;  // six bits
    uint32_t ps = 0;   // the processor state: its low four bits are the interrupt level (rsil)
    uint32_t pc;
    uint32_t next = 0;  // the address after the instruction being carried out

    // A load or store of 1, 2 or 4 bytes by the instruction at pc: an empty
    // text, or the fault.
    // Loads from the peripherals' registers (from kPeripheralBase) go to
    // readPeripheral, which may change the device (a FIFO register pops).
    std::string load(const xtensa::Instruction& in, uint32_t address, int size, uint32_t& value);
    std::string store(const xtensa::Instruction& in, uint32_t address, int size, uint32_t value);

    // A call or jump to `target` outside RAM: the ROM routine there done,
    // with an empty text or its fault; nothing when there is none.
    virtual std::optional<std::string> callRom(uint32_t target) = 0;
    // A whole-word load from a peripheral's register: an empty text, or the fault.
    virtual std::string readPeripheral(uint32_t address, uint32_t& value) = 0;

protected:
    Ram& ram_;
};

// The instruction groups. Each leaves pc at `next` unless it jumps, and
// returns an empty text, or the fault.
std::string executeArithmetic(Core& core, const xtensa::Instruction& in);
std::string executeShift(Core& core, const xtensa::Instruction& in);
std::string executeMemory(Core& core, const xtensa::Instruction& in);
std::string executeControl(Core& core, const xtensa::Instruction& in);

}  // namespace sim
