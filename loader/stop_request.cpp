/*
 * Keeps one process-wide request pointer and the last noted stop point; loader_stop_here ties them
 * together, noting a point only when a stop was asked for.
 */
#include "loader/stop_request.h"

#include "link/diag.h"

namespace {

std::atomic<StopRequest*> installed{nullptr};
// Not atomic, unlike the pointer, so only the update's thread may touch it.
LoaderStopPoint noted = LoaderStopPoint::None;

}  // namespace

StopRequest* loader_set_stop_request(StopRequest* request) { return installed.exchange(request); }

bool loader_stop_requested() {
    // Loaded once, so the null test and the call see the same request.
    const StopRequest* request = installed.load();
    return request && request->requested();
}

LoaderStopPoint loader_stop_point() { return noted; }

void loader_stop_point_clear() { noted = LoaderStopPoint::None; }

void loader_stop_note(LoaderStopPoint point) { noted = point; }

bool loader_stop_here(LoaderStopPoint point) {
    if (!loader_stop_requested()) return false;
    // Indexed by the enum's value, so the order must follow LoaderStopPoint: BetweenBlocks is 2,
    // "between flash blocks".
    static const char* const names[] = {"", "before an erase", "between flash blocks", "before a program in RAM",
                                        "between the flash writer's frames"};
    diag_log(DIAG_NOTICE, "stopped as asked, %s", names[static_cast<int>(point)]);
    noted = point;
    return true;
}
