// Progress of a flash upload as the front end shows it.
//
// The loader knows no window: a front end (the main window's progress bar,
// the command line's bar on a terminal) implements LoaderProgress and hands a
// pointer to espcomm_set_progress; null means no progress is shown. The flash
// upload sets the maximum once per upload, steps once per block sent and lets
// the front end handle its pending events (pump) between blocks; the session
// and the uploads name their phase (synchronising, erasing, ...); an update
// that plans its sending says what it will cost (plan). The pointer
// is module state of the loader client, used on the calling thread only.
#pragma once

#include "loader/work_plan.h"

// What the update is doing while no block goes out: the front end names it.
enum class LoaderPhase {
    Connecting,  // synchronising with the ROM loader
    Erasing,     // the loader erases before a copy
    Writing,     // blocks go out
    Verifying,   // the module checks both copies
    Comparing,   // the module hashes what it holds (fast update)
    Copying,     // the module writes the second copy itself (fast update)
    Reading,     // the module sends a copy of its flash (read-back)
};

class LoaderProgress {
public:
    virtual ~LoaderProgress() = default;
    virtual void setMaximum(int maximum) = 0;
    virtual void setPosition(int position) = 0;
    // One block more; a bar already at its maximum stays there.
    virtual void step() = 0;
    // Let the front end handle what is pending (repaint, input).
    virtual void pump() = 0;
    // The update entered a phase; a bar alone has nothing to show for it.
    virtual void phase(LoaderPhase) {}
    // The work ahead, once the update has chosen how to send (the fast
    // update): what the time left is reckoned from.
    virtual void plan(const WorkPlan&) {}
};

// Returns the pointer that was in force before.
LoaderProgress* espcomm_set_progress(LoaderProgress* progress);
LoaderProgress* espcomm_progress();

// Installs a progress for its lifetime and puts the previous one back.
class ProgressInstalled {
public:
    explicit ProgressInstalled(LoaderProgress* progress) : previous_(espcomm_set_progress(progress)) {}
    ~ProgressInstalled() { espcomm_set_progress(previous_); }
    ProgressInstalled(const ProgressInstalled&) = delete;
    ProgressInstalled& operator=(const ProgressInstalled&) = delete;

private:
    LoaderProgress* previous_;
};
