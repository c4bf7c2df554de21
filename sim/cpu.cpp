#include "sim/cpu.h"

#include "sim/protocol.h"
#include "sim/rom_md5.h"
#include "sim/slip_codec.h"
#include "sim/xtensa.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cstdio>

namespace sim {

namespace {

constexpr uint32_t kClobbered = 0xDEAD0000;

std::string hex8(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

class Cpu {
public:
    Cpu(uint32_t entry, RomServices& rom) : pc_(entry), rom_(rom), md5_(rom.ram) {}

    RunResult run(uint64_t step_limit) {
        RunResult result;
        while (result.steps < step_limit) {
            std::vector<uint8_t> code;
            if (rom_.ram.contains(pc_, 2) && !rom_.ram.executable(pc_, 2))
                return fault(result, "code in data RAM at " + hex8(pc_) + " is not executable");
            if (!rom_.ram.read(pc_, 3, code) && !rom_.ram.read(pc_, 2, code))
                return fault(result, "no code at " + hex8(pc_));
            xtensa::Instruction insn = xtensa::decode(pc_, code);
            if (insn.op == xtensa::Op::Unknown || insn.length == 0) {
                char bytes[16];
                std::snprintf(bytes, sizeof bytes, "%02x %02x %02x", code[0], code.size() > 1 ? code[1] : 0,
                              code.size() > 2 ? code[2] : 0);
                return fault(result, "unsupported instruction at " + hex8(pc_) + " (bytes " + bytes + ")");
            }
            if (insn.op == xtensa::Op::J && insn.target == pc_) {
                result.outcome = RunResult::Hung;
                result.text = "program waits for ever at " + hex8(pc_);
                return result;
            }
            routine_bytes_ = 0;
            std::string error = execute(insn);
            if (!error.empty()) return fault(result, error);
            result.steps = std::min(step_limit, result.steps + 1 + routine_bytes_ / kRomBytesPerStep);
        }
        result.outcome = RunResult::StepLimit;
        result.text = "program still running after " + std::to_string(step_limit) + " steps, at " + hex8(pc_);
        return result;
    }

private:
    RunResult& fault(RunResult& result, const std::string& text) {
        result.outcome = RunResult::Faulted;
        result.text = text;
        return result;
    }

    // Carries out one instruction; a non-empty text is a fault.
    std::string execute(const xtensa::Instruction& insn) {
        const uint32_t next = pc_ + static_cast<uint32_t>(insn.length);
        switch (insn.op) {
        case xtensa::Op::L32R: {
            uint32_t value = 0;
            if (!rom_.ram.load32(insn.target, value))
                return "l32r at " + hex8(pc_) + " reads outside RAM: " + hex8(insn.target);
            a_[insn.t] = value;
            pc_ = next;
            return {};
        }
        case xtensa::Op::MOV_N: a_[insn.t] = a_[insn.s]; pc_ = next; return {};
        case xtensa::Op::ADD_N: a_[insn.r] = a_[insn.s] + a_[insn.t]; pc_ = next; return {};
        case xtensa::Op::ADDI_N:
            a_[insn.r] = a_[insn.s] + static_cast<uint32_t>(insn.imm);
            pc_ = next;
            return {};
        case xtensa::Op::SUB: a_[insn.r] = a_[insn.s] - a_[insn.t]; pc_ = next; return {};
        case xtensa::Op::AND: a_[insn.r] = a_[insn.s] & a_[insn.t]; pc_ = next; return {};
        case xtensa::Op::BNEZ: pc_ = a_[insn.s] != 0 ? insn.target : next; return {};
        case xtensa::Op::BGEU: pc_ = a_[insn.s] >= a_[insn.t] ? insn.target : next; return {};
        case xtensa::Op::SRLI: a_[insn.r] = a_[insn.t] >> insn.imm; pc_ = next; return {};
        case xtensa::Op::L32I: {
            const uint32_t address = a_[insn.s] + static_cast<uint32_t>(insn.imm);
            uint32_t value = 0;
            if (address % 4 != 0 || !rom_.ram.load32(address, value))
                return "l32i at " + hex8(pc_) + " reads " + hex8(address) + ", not a word in RAM";
            a_[insn.t] = value;
            pc_ = next;
            return {};
        }
        case xtensa::Op::J: pc_ = insn.target; return {};
        case xtensa::Op::CALLX0: {
            uint32_t target = a_[insn.s];
            a_[0] = next;
            if (std::optional<std::string> error = callRom(target)) {
                if (!error->empty()) return *error;
                clobberCallerSaved();
                pc_ = a_[0];
                return {};
            }
            if (!rom_.ram.contains(target, 2)) return "callx0 at " + hex8(pc_) + " to unknown address " + hex8(target);
            pc_ = target;
            return {};
        }
        case xtensa::Op::Unknown: break;
        }
        return "unsupported instruction at " + hex8(pc_);
    }

    // A ROM routine done here: its fault, or an empty text; nothing when
    // there is no routine at that address.
    std::optional<std::string> callRom(uint32_t target) {
        switch (target) {
        case kRomReadFlash: return readFlash();
        case kRomWriteFlash: return writeFlash();
        case kRomEraseSector: return eraseSector();
        case kRomUnlockFlash: a_[2] = 0; return std::string();
        case kRomSendFrame: return sendFrame();
        case kRomMd5Init: return withoutResult(md5_.init(a_[2]));
        case kRomMd5Update: routine_bytes_ = a_[4]; return withoutResult(md5_.update(a_[2], a_[3], a_[4]));
        case kRomMd5Final: return withoutResult(md5_.final(a_[2], a_[3]));
        default: return std::nullopt;
        }
    }

    // The MD5 routines return nothing: a2 is as changed as a3..a11.
    std::string withoutResult(std::string error) {
        a_[2] = kClobbered + 2;
        return error;
    }

    std::string readFlash() {
        const uint32_t from = a_[2], to = a_[3], length = a_[4];
        routine_bytes_ = length;
        // The flash is read in whole words: anything else is refused with
        // the routine's error result.
        if (from % 4 != 0 || length % 4 != 0) {
            a_[2] = 1;
            return {};
        }
        std::vector<uint8_t> data;
        if (!rom_.flash.read(from, length, data))
            return "flash read of " + std::to_string(length) + " bytes at " + hex8(from) + " is outside the flash";
        if (!rom_.ram.write(to, data))
            return "flash read into " + hex8(to) + " (" + std::to_string(length) + " bytes) is outside RAM";
        a_[2] = 0;  // the routine's result: success
        return {};
    }

    // SPIWrite(flash address, RAM address, length): the flash keeps the AND
    // of what it held and what is written, as NOR flash does.
    std::string writeFlash() {
        const uint32_t to = a_[2], from = a_[3], length = a_[4];
        routine_bytes_ = length;
        if (to % 4 != 0 || length % 4 != 0) {
            a_[2] = 1;
            return {};
        }
        std::vector<uint8_t> data;
        if (!rom_.ram.read(from, length, data))
            return "flash write of " + std::to_string(length) + " bytes from " + hex8(from) + " is outside RAM";
        if (!rom_.flash.program(to, data))
            return "flash write of " + std::to_string(length) + " bytes at " + hex8(to) + " is outside the flash";
        corruptAfterWrite(to, length);
        a_[2] = 0;
        return {};
    }

    // A write that reports success but does not hold: one bit flips.
    void corruptAfterWrite(uint32_t address, uint32_t length) {
        if (rom_.corrupt_written_at < 0) return;
        const auto target = static_cast<uint32_t>(rom_.corrupt_written_at);
        if (target < address || target - address >= length) return;
        std::vector<uint8_t> byte;
        if (!rom_.flash.read(target, 1, byte)) return;
        byte[0] ^= 0x01;
        rom_.flash.overwrite(target, byte);
    }

    // SPIEraseSector(sector number).
    std::string eraseSector() {
        const uint32_t sector = a_[2];
        routine_bytes_ = kSectorSize;
        if (!rom_.flash.eraseSectors(sector, 1))
            return "erase of sector " + std::to_string(sector) + " is outside the flash";
        busy_ += std::chrono::milliseconds(rom_.sector_erase_ms);
        a_[2] = 0;
        return {};
    }

    std::string sendFrame() {
        const uint32_t from = a_[2], length = a_[3];
        routine_bytes_ = length;
        std::vector<uint8_t> data;
        if (!rom_.ram.read(from, length, data))
            return "send of " + std::to_string(length) + " bytes from " + hex8(from) + " is outside RAM";
        rom_.send_frame(slipFrame(data), busy_);
        a_[2] = 0;
        return {};
    }

    // Under the call0 convention a called routine may change a2..a11, and
    // the ROM's routines do: a2 keeps their result, the others get a value
    // that no program can mistake for what it left there.
    void clobberCallerSaved() {
        for (int r = 3; r <= 11; ++r) a_[r] = kClobbered + static_cast<uint32_t>(r);
    }

    std::array<uint32_t, 16> a_{};
    uint32_t pc_;
    RomServices& rom_;
    RomMd5 md5_;
    std::chrono::milliseconds busy_{0};  // the flash routines' time so far
    uint64_t routine_bytes_ = 0;          // what the routine just called went through
};

}  // namespace

RunResult runProgram(uint32_t entry, RomServices& rom, uint64_t step_limit) {
    return Cpu(entry, rom).run(step_limit);
}

}  // namespace sim
