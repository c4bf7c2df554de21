// A request to stop the running update, which the update honours at its
// next safe point only: before an erase begins, between flash blocks once a
// block is answered, between the flash writer's frames once one is
// answered, before a program in the module's RAM starts, between a
// package's blocks. A running erase or program is let finish, so nothing
// is ever cut mid-write.
//
// Any thread may ask (a window's "Стоп" on its UI thread, Ctrl-C on the
// command line's signal thread, a batch's "stop" line on the device
// process's input thread): the front end owns a StopRequest and installs it
// for the update's run, as it installs its progress (progress.h); the
// update's thread looks at it through loader_stop_requested(). When an
// upload returns early because of it, it notes where (loader_stop_point),
// so the update can tell a stop from a failure and say what each copy holds.
#pragma once

#include <atomic>

class StopRequest {
public:
    void request() { requested_.store(true); }
    bool requested() const { return requested_.load(); }
    void clear() { requested_.store(false); }

private:
    std::atomic<bool> requested_{false};
};

// Returns the request that was installed before; null means none.
StopRequest* loader_set_stop_request(StopRequest* request);
// The installed request was made (false when none is installed).
bool loader_stop_requested();

// Installs a request for its lifetime and puts the previous one back.
class StopRequestInstalled {
public:
    explicit StopRequestInstalled(StopRequest* request) : previous_(loader_set_stop_request(request)) {}
    ~StopRequestInstalled() { loader_set_stop_request(previous_); }
    StopRequestInstalled(const StopRequestInstalled&) = delete;
    StopRequestInstalled& operator=(const StopRequestInstalled&) = delete;

private:
    StopRequest* previous_;
};

// Where the last upload stopped for a request, as the loader noted it; None
// when it did not stop (cleared when an update starts, on its thread).
enum class LoaderStopPoint {
    None,
    BeforeErase,    // the flash upload, before its region was erased: nothing of it touched
    BetweenBlocks,  // the flash upload, after some blocks: its region partly written
    BeforeProgram,  // a program in RAM was not started: nothing written by it
    BetweenFrames,  // the flash writer, after some frames: its sectors partly written
};
LoaderStopPoint loader_stop_point();
void loader_stop_point_clear();
void loader_stop_note(LoaderStopPoint point);
// A stop was asked for: notes `point` and says so, for the check at a safe point.
bool loader_stop_here(LoaderStopPoint point);
