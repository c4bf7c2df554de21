/*
 * Resolves the erase time that depends on the line rate, and checks the ranges of numeric options.
 * Both functions only read their argument: checkOptions accepts a sector_erase_ms of -1 and leaves
 * it there, and sectorEraseMs works out its meaning anew on each call.
 */
#include "sim/records.h"

namespace sim {

int sectorEraseMs(const Options& options) {
    // Zero counts as a set value: 0 with a line_rate of 115200 stays 0, while -1 gives 40 at that
    // rate and 0 without one.
    if (options.sector_erase_ms >= 0) return options.sector_erase_ms;
    return options.line_rate > 0 ? kRealisticSectorEraseMs : 0;
}

std::string checkOptions(const Options& options) {
    const Faults& f = options.faults;
    // A minimum of -1 lets through the value that switches a setting off or leaves it to its
    // default. A numeric field without a row here goes unchecked.
    const struct {
        const char* name;
        int value;
        int minimum;
        int maximum;
    } bounds[] = {
        {"line_rate", options.line_rate, 0, kMaxLineRate},
        {"sector_erase_ms", options.sector_erase_ms, -1, kMaxSectorEraseMs},
        {"fill_flash", options.fill_flash, -1, 255},
        {"program_steps", options.program_steps, 0, kMaxProgramSteps},
        {"drop_response", f.drop_response, 0, kMaxRequestIndex},
        {"error_on_block", f.error_on_block, -1, kMaxBlockIndex},
        {"wrong_echo_on", f.wrong_echo_on, 0, kMaxRequestIndex},
        {"no_ask_from_frame", f.no_ask_from_frame, -1, kMaxRequestIndex},
        {"sync_answers", f.sync_answers, 0, kMaxSyncAnswers},
        {"short_sync_requests", f.short_sync_requests, -1, kMaxRequestIndex},
        {"response_delay_ms", f.response_delay_ms, 0, kMaxResponseDelayMs},
        {"cut_program_frame", f.cut_program_frame, -1, kMaxRequestIndex},
        {"corrupt_flash_at", f.corrupt_flash_at, -1, kMaxFlashOffset},
        {"corrupt_copy_at", f.corrupt_copy_at, -1, kMaxFlashOffset},
        {"weak_read_at", f.weak_read_at, -1, kMaxFlashOffset},
        {"hang_up_after_bytes", f.hang_up_after_bytes, -1, kMaxByteCount},
        {"never_run_program", f.never_run_program, 0, kMaxRequestIndex},
        {"corrupt_program_byte", f.corrupt_program_byte, 0, kMaxByteCount},
        {"drop_program_answer", f.drop_program_answer, 0, kMaxRequestIndex},
        {"hang_up_after_program_bytes", f.hang_up_after_program_bytes, -1, kMaxByteCount},
        {"silent_after_bytes", f.silent_after_bytes, -1, kMaxByteCount},
        {"late_answer_after_bytes", f.late_answer_after_bytes, -1, kMaxByteCount},
        {"late_answer_ms", f.late_answer_ms, 0, kMaxResponseDelayMs},
    };
    for (const auto& b : bounds) {
        // Both ends are allowed and the first row out of range decides the message: fill_flash 255
        // passes, 256 is refused.
        if (b.value < b.minimum || b.value > b.maximum)
            return std::string(b.name) + " must be from " + std::to_string(b.minimum) + " to " +
                   std::to_string(b.maximum) + ", not " + std::to_string(b.value);
    }
    return {};
}

}  // namespace sim
