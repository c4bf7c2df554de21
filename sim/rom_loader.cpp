/*
 * Plays the loader in the module's ROM. takeFrame() unescapes and parses one request, journals it,
 * has handle() carry it out and queues the answer through respond(). The begin and data handlers
 * share a Download record, so data is accepted only after its begin and in sequence. A RAM finish
 * can start a program, which first runs inside takeFrame(); if it stops to wait for the line, it
 * is kept in program_ and feedProgram() resumes it byte by byte. Configured faults are injected
 * along this path, several of them picked by running counters that restart() leaves alone.
 */
#include "sim/rom_loader.h"

#include "sim/protocol.h"
#include "sim/slip_codec.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace sim {

namespace {

// Reads little-endian and without a bounds check, so callers test the size first; bytes 10 02 00
// 00 give 0x210.
uint32_t word(std::span<const uint8_t> bytes, size_t index) {
    const uint8_t* p = bytes.data() + 4 * index;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void putLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The sum is 8 bits wide but returned as 32, because it is compared with the header's whole
// checksum word: any upper bit set there makes the block fail. Empty data gives the seed.
uint32_t xorChecksum(std::span<const uint8_t> data) {
    uint8_t sum = kChecksumSeed;
    for (uint8_t b : data) sum ^= b;
    return sum;
}

bool isSyncPayload(std::span<const uint8_t> payload) {
    static constexpr std::array<uint8_t, 4> head{0x07, 0x07, 0x12, 0x20};
    if (payload.size() != 36) return false;
    for (size_t i = 0; i < payload.size(); ++i) {
        uint8_t expected = i < 4 ? head[i] : 0x55;
        if (payload[i] != expected) return false;
    }
    return true;
}

std::string hex(uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X", value);
    return buf;
}

}  // namespace

SectorRange romEraseSectors(uint32_t offset, uint32_t erase_size) {
    SectorRange range;
    range.first = offset / kSectorSize;
    const uint64_t announced = (uint64_t{erase_size} + kSectorSize - 1) / kSectorSize;
    const uint64_t head = kSectorsPerBlock - range.first % kSectorsPerBlock;
    // With 16 sectors to a block, offset 0x5000 and size 0x3000 give first 5, announced 3 and head
    // 11, so 3 + 3 = 6 sectors; 20 announced sectors would give 20 + 11 = 31.
    range.count = announced + std::min(head, announced);
    return range;
}

// The callbacks capture this, and &uart_fifo_ points into the object, so a loader must stay at one
// address while it is in use.
RomLoader::RomLoader(const Faults& faults, int sector_erase_ms, uint64_t step_limit, Journal& journal, Outbox& outbox)
    : faults_(faults),
      sector_erase_ms_(sector_erase_ms),
      step_limit_(step_limit),
      journal_(journal),
      outbox_(outbox),
      flash_(kFlashSize),
      services_{flash_, ram_,
                [this](std::span<const uint8_t> bytes, std::chrono::milliseconds worked) {
                    sendProgramFrame(bytes, worked);
                },
                sector_erase_ms, faults.corrupt_copy_at, &uart_fifo_, [this] {
                    // front() on an empty deque is undefined, so whoever calls this must first see
                    // a byte in uart_fifo_.
                    const uint8_t byte = uart_fifo_.front();
                    uart_fifo_.pop_front();
                    return byte;
                }, faults.weak_read_at} {}

void RomLoader::sendProgramFrame(std::span<const uint8_t> bytes, std::chrono::milliseconds worked) {
    // program_ is set only once a program has stopped to wait, so frames from its first run,
    // inside takeFrame(), are not counted as answers to the line.
    if (program_) {
        ++line_answers_;
        if (faults_.drop_program_answer > 0 && line_answers_ == faults_.drop_program_answer) {
            fault("answer " + std::to_string(line_answers_) + " of the program that reads the line lost");
            return;
        }
    }
    // A negative setting leaves the frame whole and 0 empties it; std::min keeps first() within
    // the span, so a cut of 10 leaves a 6-byte frame as it is.
    if (faults_.cut_program_frame >= 0) bytes = bytes.first(std::min(bytes.size(), size_t(faults_.cut_program_frame)));
    outbox_.push_back({std::vector<uint8_t>(bytes.begin(), bytes.end()),
                       std::chrono::milliseconds(faults_.response_delay_ms) + worked});
}

std::optional<RunResult> RomLoader::feedProgram(uint8_t byte) {
    if (!program_) return std::nullopt;
    if (!program_->interruptsMasked()) {
        if (!uart_taken_by_rom_) fault("the ROM's UART handler took bytes from the line: the program has not masked interrupts");
        uart_taken_by_rom_ = true;
        return std::nullopt;
    }
    // Runs on across programs and restarts, so corrupt_program_byte counts from 1 over the
    // loader's life, not per program.
    ++program_bytes_taken_;
    if (faults_.corrupt_program_byte > 0 && program_bytes_taken_ == uint64_t(faults_.corrupt_program_byte)) {
        fault("byte " + std::to_string(program_bytes_taken_) + " for the program arrives corrupt");
        byte ^= 0x01;
    }
    if (uart_fifo_.size() >= kUartFifoSize) {
        fault("the receive FIFO is full: a byte for the program is lost");
        return std::nullopt;
    }
    uart_fifo_.push_back(byte);
    RunResult run = program_->resume();
    busy_ += run.erasing;
    if (run.outcome == RunResult::Waiting) return std::nullopt;
    program_.reset();
    return run;
}

// flash_ keeps its contents, as flash does through a reset, and the counters that number requests,
// syncs and programs run on.
void RomLoader::restart() {
    program_.reset();
    uart_fifo_.clear();
    uart_taken_by_rom_ = false;
    ram_.clear();
    flash_download_ = {};
    ram_download_ = {};
    entry_ = 0;
    synced_ = false;
    busy_ = std::chrono::milliseconds(0);
}

void RomLoader::fault(const std::string& text) {
    Event event = makeEvent(Event::Fault, Mode::RomLoader, text);
    journal_.add(std::move(event));
}

std::optional<RunResult> RomLoader::takeFrame(std::span<const uint8_t> body) {
    std::optional<std::vector<uint8_t>> frame = slipUnescape(body);
    if (!frame) {
        fault("loader frame with a broken escape sequence ignored");
        return std::nullopt;
    }
    if (frame->size() < 8) {
        fault("loader frame of " + std::to_string(frame->size()) + " bytes is too short for a header");
        return std::nullopt;
    }
    if ((*frame)[0] != 0) {
        fault("loader frame with direction " + std::to_string((*frame)[0]) + " ignored");
        return std::nullopt;
    }
    Request request;
    request.command = (*frame)[1];
    // Little-endian: bytes 24 00 (hex) announce a payload of 36 bytes, the size of a sync.
    request.size = static_cast<uint16_t>((*frame)[2] | (*frame)[3] << 8);
    request.checksum = word(*frame, 1);
    request.payload.assign(frame->begin() + 8, frame->end());
    // Counted and journaled before the sync check, so requests that get no answer still show and
    // still move the numbers that drop_response and wrong_echo_on refer to.
    ++requests_taken_;
    journal_.requests.push_back(request);
    Event event = makeEvent(Event::LoaderRequest, Mode::RomLoader);
    event.request = request;
    journal_.add(std::move(event));

    if (faults_.silent_loader) return std::nullopt;
    if (!synced_ && !(request.command == LOADER_SYNC && isSyncPayload(request.payload))) {
        fault("loader request " + hex(request.command) + " before the first sync: not answered");
        return std::nullopt;
    }

    bool run_program = false;
    Answer answer;
    if (request.size != request.payload.size())
        answer = {1, kErrorBadRequest, kResponseValue};
    else
        answer = handle(request, run_program);
    busy_ = answer.busy;
    // Queued before the program starts, so the finish is answered ahead of the program's own
    // frames.
    respond(request, answer);
    if (!run_program) return std::nullopt;
    ++programs_started_;
    if (faults_.programs_never_run || programs_started_ == faults_.never_run_program) {
        fault("program " + std::to_string(programs_started_) + " at " + hex(entry_) + " not run (" +
              (faults_.programs_never_run ? "--programs-never-run" : "--never-run-program") + "): the module hangs");
        return RunResult{RunResult::Hung, "not run: the module's ROM is not the one the program was made for", 0};
    }

    // Bytes left over from an earlier program must not reach this one, and the fault about
    // unmasked interrupts may be reported again.
    uart_fifo_.clear();
    uart_taken_by_rom_ = false;
    std::unique_ptr<ProgramRun> run = startProgram(entry_, services_, step_limit_);
    RunResult result = run->resume();
    // Only a waiting program is kept; with any other outcome it is destroyed with run on return.
    if (result.outcome == RunResult::Waiting) program_ = std::move(run);
    return result;
}

RomLoader::Answer RomLoader::handle(const Request& request, bool& run_program) {
    switch (request.command) {
    case LOADER_SYNC: return sync(request);
    case FLASH_DOWNLOAD_BEGIN: return flashBegin(request);
    case FLASH_DOWNLOAD_DATA: return flashData(request);
    case FLASH_DOWNLOAD_FINISH:
        flash_download_.active = false;
        return {0, 0, kResponseValue};
    case SET_FLASH_PARAMS:
        if (request.payload.size() != 24) return {1, kErrorBadRequest, kResponseValue};
        return {0, 0, kResponseValue};
    case RAM_DOWNLOAD_BEGIN: return ramBegin(request);
    case RAM_DOWNLOAD_DATA: return ramData(request);
    case RAM_DOWNLOAD_FINISH: return ramFinish(request, run_program);
    default: return {1, kErrorBadRequest, kResponseValue};
    }
}

RomLoader::Answer RomLoader::sync(const Request& request) {
    if (!isSyncPayload(request.payload)) return {1, kErrorBadRequest, kResponseValue};
    ++syncs_taken_;
    synced_ = true;
    // A negative short_sync_requests covers every sync; with 2, the first two get sync_answers
    // copies and the third gets 8.
    bool short_one = faults_.short_sync_requests < 0 || syncs_taken_ <= faults_.short_sync_requests;
    return {0, 0, kSyncValue, short_one ? faults_.sync_answers : 8};
}

RomLoader::Answer RomLoader::flashBegin(const Request& request) {
    flash_download_ = {};
    if (request.payload.size() != 16) return {1, kErrorBadRequest, kResponseValue};
    const uint32_t offset = word(request.payload, 3);
    const SectorRange sectors = romEraseSectors(offset, word(request.payload, 0));
    if (!flash_.eraseSectors(sectors.first, sectors.count)) return {1, kErrorBadAddress, kResponseValue};
    flash_download_.active = true;
    flash_download_.blocks = word(request.payload, 1);
    flash_download_.block_size = word(request.payload, 2);
    flash_download_.offset = offset;
    Answer answer{0, 0, kResponseValue};
    // The sectors are already erased; only the answer waits. At 50 ms a sector, 6 sectors delay it
    // by 300 ms.
    answer.busy = std::chrono::milliseconds(static_cast<int64_t>(sectors.count) * sector_erase_ms_);
    return answer;
}

// Every block carries the block size that the begin announced (a short last
// block is padded to it), and the blocks come in order.
RomLoader::Answer RomLoader::flashData(const Request& request) {
    const std::span<const uint8_t> payload(request.payload);
    // The payload holds the data length, the sequence number, two words not read here, then the
    // data: 1040 bytes must announce 1024. The size test stands first because word() would
    // otherwise read past the end.
    if (!flash_download_.active || payload.size() < 16 || word(payload, 0) != payload.size() - 16 ||
        word(payload, 0) != flash_download_.block_size)
        return {1, kErrorBadRequest, kResponseValue};
    const std::span<const uint8_t> data = payload.subspan(16);
    if (xorChecksum(data) != request.checksum) return {1, kErrorChecksum, kResponseValue};
    const uint32_t sequence = word(payload, 1);
    if (sequence != flash_download_.next_sequence || sequence >= flash_download_.blocks)
        return {1, kErrorBadRequest, kResponseValue};
    // next_sequence is not raised, so sending the block again meets the same error.
    if (faults_.error_on_block >= 0 && sequence == static_cast<uint32_t>(faults_.error_on_block))
        return {1, kErrorFlashWrite, kResponseValue};
    // Worked out in 64 bits so that a large product cannot wrap to a low address; it is narrowed
    // only after the comparison with the flash size. Offset 0x10000 and sequence 3 with 0x400-byte
    // blocks give 0x10C00.
    const uint64_t address = uint64_t{flash_download_.offset} + uint64_t{sequence} * flash_download_.block_size;
    if (address > flash_.size() || !flash_.program(static_cast<uint32_t>(address), data))
        return {1, kErrorBadAddress, kResponseValue};
    ++flash_download_.next_sequence;
    if (faults_.corrupt_flash_at >= 0) corruptAfterWrite(static_cast<uint32_t>(address), data.size());
    return {0, 0, kResponseValue};
}

void RomLoader::corruptAfterWrite(uint32_t address, size_t length) {
    const auto target = static_cast<uint32_t>(faults_.corrupt_flash_at);
    // The first test keeps the subtraction from wrapping. A write of 0x400 bytes at 0x1000 covers
    // targets 0x1000 to 0x13FF.
    if (target < address || target - address >= length) return;
    std::vector<uint8_t> byte;
    if (!flash_.read(target, 1, byte)) return;
    // The flip may turn a 0 into a 1, which programming NOR flash cannot do, hence overwrite().
    byte[0] ^= 0x01;
    flash_.overwrite(target, byte);
}

RomLoader::Answer RomLoader::ramBegin(const Request& request) {
    ram_download_ = {};
    if (request.payload.size() != 16) return {1, kErrorBadRequest, kResponseValue};
    const uint32_t total = word(request.payload, 0);
    const uint32_t address = word(request.payload, 3);
    if (!ram_.contains(address, total)) return {1, kErrorBadAddress, kResponseValue};
    ram_download_.active = true;
    ram_download_.blocks = word(request.payload, 1);
    ram_download_.block_size = word(request.payload, 2);
    ram_download_.offset = address;
    ram_download_.next_address = address;
    return {0, 0, kResponseValue};
}

// Pieces land one after the other from the load address, whatever block size
// the begin request announced: a program longer than one piece is announced
// as one block of its whole size. A piece is whole 32-bit words, as the
// module stores instruction RAM.
RomLoader::Answer RomLoader::ramData(const Request& request) {
    const std::span<const uint8_t> payload(request.payload);
    if (!ram_download_.active || payload.size() < 16 || word(payload, 0) != payload.size() - 16 ||
        word(payload, 0) % 4 != 0)
        return {1, kErrorBadRequest, kResponseValue};
    const std::span<const uint8_t> data = payload.subspan(16);
    if (xorChecksum(data) != request.checksum) return {1, kErrorChecksum, kResponseValue};
    if (word(payload, 1) != ram_download_.next_sequence) return {1, kErrorBadRequest, kResponseValue};
    if (!ram_.write(ram_download_.next_address, data)) return {1, kErrorBadAddress, kResponseValue};
    // Moves on only after a good write, so a refused piece can be sent again under the same
    // number. From 0x40100000, pieces of 0x400 and 0x80 bytes leave it at 0x40100480.
    ram_download_.next_address += static_cast<uint32_t>(data.size());
    ++ram_download_.next_sequence;
    return {0, 0, kResponseValue};
}

RomLoader::Answer RomLoader::ramFinish(const Request& request, bool& run_program) {
    if (request.payload.size() != 8) return {1, kErrorBadRequest, kResponseValue};
    ram_download_.active = false;
    // A zero first word asks for a jump to the address in the second; with any other value the
    // loader goes on listening. takeFrame() does the start, after the answer.
    if (word(request.payload, 0) == 0) {
        entry_ = word(request.payload, 1);
        run_program = true;
    }
    return {0, 0, kResponseValue};
}

void RomLoader::respond(const Request& request, const Answer& answer) {
    // The request has already taken effect, so a host that repeats a data block after a lost
    // response gets an error for its old sequence number.
    if (faults_.drop_response > 0 && requests_taken_ == faults_.drop_response) return;
    uint8_t echo = request.command;
    if (faults_.wrong_echo_on > 0 && requests_taken_ == faults_.wrong_echo_on) echo = static_cast<uint8_t>(echo + 1);
    std::vector<uint8_t> response{1, echo};
    // The 2 is the length of the data part, status and error; before framing, the response is 1 +
    // 1 + 2 + 4 + 2 = 10 bytes.
    putLe(response, 2, 2);
    putLe(response, answer.value, 4);
    response.push_back(answer.status);
    response.push_back(answer.error);
    const std::vector<uint8_t> frame = slipFrame(response);
    const std::chrono::milliseconds delay = std::chrono::milliseconds(faults_.response_delay_ms) + answer.busy;
    for (int i = 0; i < answer.copies; ++i) outbox_.push_back({frame, delay});
}

}  // namespace sim
