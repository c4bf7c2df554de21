// The radio module's ROM loader: takes one request frame at a time, acts on
// it (sync, flash erase and write, RAM load, program start) and queues its
// response frames. Owned by the Controller (controller.h), which finds the
// frames in the byte stream; owns the module's flash and RAM.
//
// Responses: direction 1, the command echoed, value kSyncValue for a sync and
// kResponseValue for everything else, and a two-byte data part (status 0 or
// 1, error code; protocol.h lists the codes). A request that does not carry a
// full header is not answered (it is recorded as a fault); nor is any request
// before the first good LOADER_SYNC since the last restart.
//
// As strict as the module's ROM: FLASH_DOWNLOAD_BEGIN erases whole sectors
// with the ROM's miscount (romEraseSectors) and answers only after the erase
// time; data requests must carry the begin's block size and come in
// sequence; RAM pieces are whole words.
#pragma once

#include "sim/cpu.h"
#include "sim/journal.h"
#include "sim/memory.h"
#include "sim/records.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace sim {

// The 4 KiB sectors that the ESP8266 ROM erases for a begin request: from the
// sector that holds `offset`, n + min(h, n) of them, where n is the announced
// size in sectors (rounded up) and h the sectors from there to the end of its
// 64 KiB block. The ROM counts that head of the block twice, which is why
// clients announce less than they mean to erase.
struct SectorRange {
    uint32_t first = 0;
    uint64_t count = 0;
};
SectorRange romEraseSectors(uint32_t offset, uint32_t erase_size);

class RomLoader {
public:
    // `sector_erase_ms`: how long the erase of one sector delays the begin's answer.
    // `step_limit`: how many instructions a program from RAM runs before it counts as hung.
    RomLoader(const Faults& faults, int sector_erase_ms, uint64_t step_limit, Journal& journal, Outbox& outbox);

    NorFlash& flash() { return flash_; }
    const NorFlash& flash() const { return flash_; }
    Ram& ram() { return ram_; }

    // The module restarts: RAM and any download in progress are lost.
    void restart();

    // Takes the body of one frame (the escaped bytes between its END bytes).
    // When the frame started a program, the result of its run: the module no
    // longer listens to its loader then. RunResult::Waiting: the program
    // reads the line, and takes the bytes that follow through feedProgram.
    std::optional<RunResult> takeFrame(std::span<const uint8_t> body);

    // A byte from the line for the program that waits for it: into the
    // first UART's receive FIFO (128 bytes; more are lost), unless the
    // program left interrupts unmasked and the ROM's handler takes it; then
    // the program runs on. Its result when it ended, else nothing.
    std::optional<RunResult> feedProgram(uint8_t byte);
    // Bytes programs have taken from the line since the device started.
    uint64_t programBytesTaken() const { return program_bytes_taken_; }

    // How long the module stays busy (erasing) after the frames taken since
    // the last call; 0 when it listens at once.
    std::chrono::milliseconds takeBusyTime() { return std::exchange(busy_, std::chrono::milliseconds(0)); }

private:
    struct Answer {
        uint8_t status = 0;
        uint8_t error = 0;
        uint32_t value = 0;
        int copies = 1;
        std::chrono::milliseconds busy{0};  // work before the answer (an erase)
    };
    Answer handle(const Request& request, bool& run_program);
    Answer sync(const Request& request);
    Answer flashBegin(const Request& request);
    Answer flashData(const Request& request);
    void corruptAfterWrite(uint32_t address, size_t length);  // Faults::corrupt_flash_at
    Answer ramBegin(const Request& request);
    Answer ramData(const Request& request);
    Answer ramFinish(const Request& request, bool& run_program);
    void respond(const Request& request, const Answer& answer);
    void fault(const std::string& text);
    void sendProgramFrame(std::span<const uint8_t> bytes, std::chrono::milliseconds worked);

    const Faults& faults_;
    const int sector_erase_ms_;
    const uint64_t step_limit_;
    Journal& journal_;
    Outbox& outbox_;
    NorFlash flash_;
    Ram ram_;

    int requests_taken_ = 0;
    int syncs_taken_ = 0;
    bool synced_ = false;  // a good sync has come since the last restart
    std::chrono::milliseconds busy_{0};

    struct Download {
        bool active = false;
        uint32_t offset = 0;
        uint32_t blocks = 0;
        uint32_t block_size = 0;
        uint32_t next_address = 0;  // RAM: where the next piece goes
        uint32_t next_sequence = 0;  // the only sequence number taken next
    };
    Download flash_download_;
    Download ram_download_;
    uint32_t entry_ = 0;

    // The program started last, while it waits for the line.
    RomServices services_;
    std::unique_ptr<ProgramRun> program_;
    std::deque<uint8_t> uart_fifo_;
    bool uart_taken_by_rom_ = false;  // reported once per program
    int programs_started_ = 0;
    uint64_t program_bytes_taken_ = 0;
    int line_answers_ = 0;  // frames sent by programs in answer to the line (Faults::drop_program_answer)
};

}  // namespace sim
