// The radio module's ROM loader: takes one request frame at a time, acts on
// it (sync, flash erase and write, RAM load, program start) and queues its
// response frames. Owned by the Controller (controller.h), which finds the
// frames in the byte stream; owns the module's flash and RAM.
//
// Responses: direction 1, the command echoed, value kSyncValue for a sync and
// kResponseValue for everything else, and a two-byte data part (status 0 or
// 1, error code; protocol.h lists the codes). A request that does not carry a
// full header is not answered (it is recorded as a fault).
#pragma once

#include "sim/cpu.h"
#include "sim/journal.h"
#include "sim/memory.h"
#include "sim/records.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

class RomLoader {
public:
    RomLoader(const Faults& faults, Journal& journal, Outbox& outbox);

    NorFlash& flash() { return flash_; }
    const NorFlash& flash() const { return flash_; }
    Ram& ram() { return ram_; }

    // The module restarts: RAM and any download in progress are lost.
    void restart();

    // Takes the body of one frame (the escaped bytes between its END bytes).
    // When the frame started a program, the result of its run: the module no
    // longer listens to its loader then.
    std::optional<RunResult> takeFrame(std::span<const uint8_t> body);

private:
    struct Answer {
        uint8_t status = 0;
        uint8_t error = 0;
        uint32_t value = 0;
        int copies = 1;
    };
    Answer handle(const Request& request, bool& run_program);
    Answer sync(const Request& request);
    Answer flashBegin(const Request& request);
    Answer flashData(const Request& request);
    Answer ramBegin(const Request& request);
    Answer ramData(const Request& request);
    Answer ramFinish(const Request& request, bool& run_program);
    void respond(const Request& request, const Answer& answer);
    void fault(const std::string& text);

    const Faults& faults_;
    Journal& journal_;
    Outbox& outbox_;
    NorFlash flash_;
    Ram ram_;

    int requests_taken_ = 0;
    int syncs_taken_ = 0;

    struct Download {
        bool active = false;
        uint32_t offset = 0;
        uint32_t blocks = 0;
        uint32_t block_size = 0;
        uint32_t next_address = 0;  // RAM: where the next piece goes
        uint32_t next_sequence = 0;
    };
    Download flash_download_;
    Download ram_download_;
    uint32_t entry_ = 0;
};

}  // namespace sim
