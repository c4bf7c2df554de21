/*
 * Carries out a program's loads and stores under the module's memory rules, checking each access
 * in turn and touching memory or a register only once every check has passed; a refusal comes back
 * as text naming the instruction, pc and address.
 */
#include "sim/core.h"

#include "sim/protocol.h"

#include <cstdio>

namespace sim {

std::string hex8(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

namespace {

std::string where(const xtensa::Instruction& in, uint32_t pc, const char* verb, uint32_t address) {
    return std::string(xtensa::mnemonic(in.op)) + " at " + hex8(pc) + " " + verb + " " + hex8(address);
}

}  // namespace

std::string Core::load(const xtensa::Instruction& in, uint32_t address, int size, uint32_t& value) {
    if (address % static_cast<uint32_t>(size) != 0) return where(in, pc, "reads", address) + ", not aligned";
    // The unsigned subtraction wraps for addresses below kPeripheralBase to a huge number, so this
    // one comparison tests both ends of the range.
    if (address - kPeripheralBase < kPeripheralSize) {
        if (size != 4) return where(in, pc, "reads", address) + ": registers take whole words only";
        // Reading can pop a FIFO, so a misaligned or narrow load must be refused before this call.
        const std::string error = readPeripheral(address, value);
        return error.empty() ? error : where(in, pc, "reads", address) + ": " + error;
    }
    if (!ram_.contains(address, static_cast<uint64_t>(size))) return where(in, pc, "reads", address) + ", outside RAM";
    if (size != 4 && ram_.executable(address, 1))
        return where(in, pc, "reads", address) + ": instruction RAM takes whole words only";
    value = 0;
    ram_.load(address, size, value);
    return {};
}

std::string Core::store(const xtensa::Instruction& in, uint32_t address, int size, uint32_t value) {
    if (address % static_cast<uint32_t>(size) != 0) return where(in, pc, "writes", address) + ", not aligned";
    if (!ram_.contains(address, static_cast<uint64_t>(size))) return where(in, pc, "writes", address) + ", outside RAM";
    if (size != 4 && ram_.executable(address, 1))
        return where(in, pc, "writes", address) + ": instruction RAM takes whole words only";
    // Any overlap is refused: a word at kRomStackLimit - 4 faults, one at kRomStackLimit passes.
    if (address + static_cast<uint32_t>(size) > kRomDataBase && address < kRomStackLimit)
        return where(in, pc, "writes", address) + ": the ROM's own data";
    ram_.store(address, size, value);
    return {};
}

}  // namespace sim
