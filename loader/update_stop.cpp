/*
 * Ends a stopped update: stop_update releases the module and the port, reports the outcome, then
 * shows the text that stopped_update_message picks for what the copies hold.
 */
#include "loader/update_stop.h"

#include "link/diag.h"
#include "loader/session.h"

std::string stopped_update_message(StoppedWith what) {
    switch (what) {
    case StoppedWith::NothingWritten: return kStoppedNothingWritten;
    // The std::string in the middle makes each + a concatenation; two plain char pointers cannot
    // be added.
    case StoppedWith::FirstCopyPartly: return kStoppedFirstCopyPartly + std::string("\n") + kStoppedRepeat;
    case StoppedWith::FirstCopyWritten: return kStoppedFirstCopyWritten + std::string("\n") + kStoppedRepeat;
    case StoppedWith::SecondCopyPartly: return kStoppedSecondCopyPartly + std::string("\n") + kStoppedRepeat;
    case StoppedWith::CheckStopped: return kStoppedCheck + std::string("\n") + kStoppedRepeat;
    case StoppedWith::FastFirstPartly: return kStoppedFastFirstPartly + std::string("\n") + kStoppedRepeat;
    case StoppedWith::FastFirstWritten: return kStoppedFastFirstWritten + std::string("\n") + kStoppedRepeat;
    }
    // Reached only by a value outside the enum; without a default label the compiler can warn of
    // an unhandled one.
    return kStoppedNothingWritten;
}

RawUpdateResult stop_update(UpdateFrontEnd& front_end, StoppedWith what) {
    diag_log(DIAG_NOTICE, "update stopped as asked");
    // The module back to its firmware and the port free before the message,
    // which may wait for the user.
    espcomm_reset();
    // "WRUN" goes out over the session, so the close must come after the reset.
    espcomm_close();
    front_end.ending(RawUpdateResult::Stopped);
    front_end.showMessage(stopped_update_message(what));
    return RawUpdateResult::Stopped;
}
