// What the rest of an update will cost, in the quantities that take time.
//
// An update that knows its plan before it sends (the fast update's ways)
// describes it in these figures (and names the base of a difference it
// sends, for the stage line) and hands them to the progress
// (LoaderProgress::plan); the stage line turns them into the time left
// (update/update_stage.h). The figures are counts, not seconds: the rates
// belong to the line and the module, and live in one place. A new way of
// sending plugs in by giving its own figures. Plain data, no state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WorkFigures {
    uint64_t line_bytes = 0;     // on the line, both ways, as sent (escapes, headers and answers included)
    uint32_t exchanges = 0;      // requests to the ROM loader, each followed by its pause
    uint32_t syncs = 0;          // the ROM loader (re)started: "WPRG", its waits and the synchronisation
    uint32_t erases = 0;         // 4 KiB sectors the module erases
    uint64_t hashed = 0;         // bytes the module reads and hashes
    uint64_t unpacked = 0;       // bytes the module unpacks
    uint64_t copied = 0;         // bytes the module writes to flash itself (copied or unpacked)
    uint64_t overlap_bytes = 0;  // line bytes that go out while the module works on this step

    WorkFigures& operator+=(const WorkFigures& o) {
        line_bytes += o.line_bytes;
        exchanges += o.exchanges;
        syncs += o.syncs;
        erases += o.erases;
        hashed += o.hashed;
        unpacked += o.unpacked;
        copied += o.copied;
        overlap_bytes += o.overlap_bytes;
        return *this;
    }
};

struct WorkPlan {
    WorkFigures head;                // before the first step: restarts, programs
    std::vector<WorkFigures> steps;  // one per step of the progress (a block, a frame), in order
    WorkFigures tail;                // after the last step: the copy, the checks, the end
    std::string difference_base;     // the base's file name when the steps send a difference from it, else ""
};
