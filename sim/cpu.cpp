#include "sim/cpu.h"

#include "sim/protocol.h"
#include "sim/rom_md5.h"
#include "sim/slip_codec.h"
#include "sim/core.h"
#include "sim/xtensa.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cstdio>

namespace sim {

namespace {

constexpr uint32_t kClobbered = 0xDEAD0000;

using xtensa::Op;

// Which group carries out an instruction: the order of PELORUS_XTENSA_OPS.
std::string execute(Core& core, const xtensa::Instruction& in) {
    if (in.op <= Op::NSAU) return executeArithmetic(core, in);
    if (in.op <= Op::EXTUI) return executeShift(core, in);
    if (in.op <= Op::S32I_N) return executeMemory(core, in);
    return executeControl(core, in);
}

class Cpu : public Core, public ProgramRun {
public:
    Cpu(uint32_t entry, RomServices& rom) : Core(entry, rom.ram), rom_(rom), md5_(rom.ram) {
        // What the ROM loader leaves a program: its stack, and a return into itself.
        a[1] = kStackAtEntry;
        a[0] = kRomReturnAddress;
    }

    Cpu(uint32_t entry, RomServices& rom, uint64_t step_limit) : Cpu(entry, rom) { step_limit_ = step_limit; }

    RunResult resume() override {
        RunResult& result = result_;
        busy_ = std::chrono::milliseconds(0);
        starved_ = false;
        const uint64_t limit = std::min(result.steps, ~uint64_t{0} - step_limit_) + step_limit_;
        std::vector<uint8_t> code;
        while (result.steps < limit) {
            if (rom_.ram.contains(pc, 2) && !rom_.ram.executable(pc, 2))
                return fault(result, "code in data RAM at " + hex8(pc) + " is not executable");
            if (!rom_.ram.read(pc, 3, code) && !rom_.ram.read(pc, 2, code))
                return fault(result, "no code at " + hex8(pc));
            const xtensa::Instruction insn = xtensa::decode(pc, code);
            if (insn.op == Op::Unknown || insn.length == 0) {
                char bytes[16];
                std::snprintf(bytes, sizeof bytes, "%02x %02x %02x", code[0], code.size() > 1 ? code[1] : 0,
                              code.size() > 2 ? code[2] : 0);
                return fault(result, "unsupported instruction at " + hex8(pc) + " (bytes " + bytes + ")");
            }
            if (insn.op == Op::J && insn.target == pc) {
                result.outcome = RunResult::Hung;
                result.text = "program waits for ever at " + hex8(pc);
                return result;
            }
            routine_bytes_ = 0;
            next = pc + static_cast<uint32_t>(insn.length);
            std::string error = execute(*this, insn);
            if (!error.empty()) return fault(result, error);
            lowest_stack_ = std::min(lowest_stack_, a[1]);
            result.stack_bytes = kStackAtEntry - lowest_stack_;
            result.steps = std::min(limit, result.steps + 1 + routine_bytes_ / kRomBytesPerStep);
            result.erasing = busy_;
            if (starved_) {
                result.outcome = RunResult::Waiting;
                result.text = "program waits for the line at " + hex8(pc);
                return result;
            }
        }
        result.outcome = RunResult::StepLimit;
        result.text = "program still running after " + std::to_string(step_limit_) + " steps, at " + hex8(pc);
        return result;
    }

    bool interruptsMasked() const override { return (ps & 0xF) != 0; }

    std::string readPeripheral(uint32_t address, uint32_t& value) override {
        const size_t waiting = rom_.line ? rom_.line->size() : 0;
        if (address == kUart0Status) {
            value = static_cast<uint32_t>(std::min<size_t>(waiting, kUartFifoSize));
            if (value == 0) starved_ = true;
            return {};
        }
        if (address == kUart0Fifo) {
            value = waiting > 0 ? rom_.take() : 0;
            return {};
        }
        return "a register the module's program may not read";
    }

    std::optional<std::string> callRom(uint32_t target) override {
        std::optional<std::string> error = routine(target);
        if (error && error->empty()) clobberCallerSaved();
        return error;
    }

private:
    RunResult& fault(RunResult& result, const std::string& text) {
        result.outcome = RunResult::Faulted;
        result.text = text;
        return result;
    }

    // A ROM routine done here: its fault, or an empty text; nothing when
    // there is no routine at that address.
    std::optional<std::string> routine(uint32_t target) {
        switch (target) {
        case kRomReadFlash: return readFlash();
        case kRomWriteFlash: return writeFlash();
        case kRomEraseSector: return eraseSector();
        case kRomUnlockFlash: a[2] = 0; return std::string();
        case kRomSendFrame: return sendFrame();
        case kRomMd5Init: return withoutResult(md5_.init(a[2]));
        case kRomMd5Update: routine_bytes_ = a[4]; return withoutResult(md5_.update(a[2], a[3], a[4]));
        case kRomMd5Final: return withoutResult(md5_.final(a[2], a[3]));
        default: return std::nullopt;
        }
    }

    // The MD5 routines return nothing: a2 is as changed as a3..a11.
    std::string withoutResult(std::string error) {
        a[2] = kClobbered + 2;
        return error;
    }

    std::string readFlash() {
        const uint32_t from = a[2], to = a[3], length = a[4];
        routine_bytes_ = length;
        // The flash is read in whole words: anything else is refused with
        // the routine's error result.
        if (from % 4 != 0 || length % 4 != 0) {
            a[2] = 1;
            return {};
        }
        if (uint64_t{to} + length > kRomDataBase && to < kRomStackLimit)
            return "flash read into " + hex8(to) + " (" + std::to_string(length) + " bytes) is the ROM's own data";
        std::vector<uint8_t> data;
        if (!rom_.flash.read(from, length, data))
            return "flash read of " + std::to_string(length) + " bytes at " + hex8(from) + " is outside the flash";
        weakenRead(from, data);
        if (!rom_.ram.write(to, data))
            return "flash read into " + hex8(to) + " (" + std::to_string(length) + " bytes) is outside RAM";
        a[2] = 0;  // the routine's result: success
        return {};
    }

    // SPIWrite(flash address, RAM address, length): the flash keeps the AND
    // of what it held and what is written, as NOR flash does.
    std::string writeFlash() {
        const uint32_t to = a[2], from = a[3], length = a[4];
        routine_bytes_ = length;
        if (to % 4 != 0 || length % 4 != 0) {
            a[2] = 1;
            return {};
        }
        std::vector<uint8_t> data;
        if (!rom_.ram.read(from, length, data))
            return "flash write of " + std::to_string(length) + " bytes from " + hex8(from) + " is outside RAM";
        if (!rom_.flash.program(to, data))
            return "flash write of " + std::to_string(length) + " bytes at " + hex8(to) + " is outside the flash";
        corruptAfterWrite(to, length);
        a[2] = 0;
        return {};
    }

    // A weak cell: read right and with one bit flipped in turn, right first.
    void weakenRead(uint32_t from, std::vector<uint8_t>& data) {
        if (rom_.weak_read_at < 0) return;
        const auto target = static_cast<uint32_t>(rom_.weak_read_at);
        if (target < from || target - from >= data.size()) return;
        if (rom_.weak_reads++ % 2 == 1) data[target - from] ^= 0x10;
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
        const uint32_t sector = a[2];
        routine_bytes_ = kSectorSize;
        if (!rom_.flash.eraseSectors(sector, 1))
            return "erase of sector " + std::to_string(sector) + " is outside the flash";
        busy_ += std::chrono::milliseconds(rom_.sector_erase_ms);
        a[2] = 0;
        return {};
    }

    std::string sendFrame() {
        const uint32_t from = a[2], length = a[3];
        routine_bytes_ = length;
        std::vector<uint8_t> data;
        if (!rom_.ram.read(from, length, data))
            return "send of " + std::to_string(length) + " bytes from " + hex8(from) + " is outside RAM";
        rom_.send_frame(slipFrame(data), busy_);
        a[2] = 0;
        return {};
    }

    // Under the call0 convention a called routine may change a2..a11, and
    // the ROM's routines do: a2 keeps their result, the others get a value
    // that no program can mistake for what it left there.
    void clobberCallerSaved() {
        for (int r = 3; r <= 11; ++r) a[r] = kClobbered + static_cast<uint32_t>(r);
    }

    RomServices& rom_;
    RomMd5 md5_;
    RunResult result_;
    uint64_t step_limit_ = kDefaultStepLimit;
    uint32_t lowest_stack_ = kStackAtEntry;
    bool starved_ = false;  // the program found the receive FIFO empty
    std::chrono::milliseconds busy_{0};  // the flash routines' time so far
    uint64_t routine_bytes_ = 0;          // what the routine just called went through
};

}  // namespace

RunResult runProgram(uint32_t entry, RomServices& rom, uint64_t step_limit) {
    return Cpu(entry, rom, step_limit).resume();
}

std::unique_ptr<ProgramRun> startProgram(uint32_t entry, RomServices& rom, uint64_t step_limit) {
    return std::make_unique<Cpu>(entry, rom, step_limit);
}

}  // namespace sim
