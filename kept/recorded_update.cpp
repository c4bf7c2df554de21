/*
 * Stands between an update and the front end the user sees, forwarding each call while gathering
 * one row. Progress calls pass through watch_, which notes whether anything was written; ending()
 * or known() sets the outcome, and must come before the message that makes the row. The first
 * message, or finish(), calls make(), and later calls leave that row as it is.
 */
#include "kept/recorded_update.h"

RecordedUpdate::RecordedUpdate(UpdateFrontEnd& shown, UpdateRecordRow row, std::function<UpdateWay()> way, Write write,
                               When when)
    : shown_(shown), row_(std::move(row)), way_(std::move(way)), write_(std::move(write)), when_(when),
      began_(std::chrono::steady_clock::now()) {}

void RecordedUpdate::showMessage(const std::string& text) {
    shown(text);
    shown_.showMessage(text);
}

void RecordedUpdate::showFailure(const std::string& text) {
    shown(text);
    shown_.showFailure(text);
}

void RecordedUpdate::shown(const std::string& text) {
    // Messages go on being gathered after the row is made, but no longer reach it.
    messages_ += (messages_.empty() ? "" : "\n") + text;
    // A message with no outcome told before it ends an update that failed.
    if (when_ == When::AtOutcome) make(messages_, outcome_.value_or(UpdateOutcome::Failed));
}

LoaderProgress* RecordedUpdate::progress() {
    // The pointer returned is to a member, so it must not outlive this object; the shown progress
    // may be null.
    watch_.shown = shown_.progress();
    return &watch_;
}

void RecordedUpdate::imageRead(const ImageRead& read) {
    row_.image_size = read.size;
    row_.image_md5 = read.md5;
    shown_.imageRead(read);
}

void RecordedUpdate::ending(RawUpdateResult result) {
    outcome_ = update_outcome(result);
    shown_.ending(result);
}

void RecordedUpdate::known(UpdateOutcome outcome, UpdateWay way) {
    outcome_ = outcome;
    known_way_ = way;
}

const UpdateRecordRow& RecordedUpdate::finish(UpdateOutcome outcome, const std::string& message) {
    make(messages_ + (messages_.empty() || message.empty() ? "" : "\n") + message, outcome);
    return *made_;
}

void RecordedUpdate::make(const std::string& message, UpdateOutcome outcome) {
    // Once a message has made the row, finish() returns that one and its own arguments have no
    // effect.
    if (made_) return;
    UpdateRecordRow row = row_;
    row.outcome = outcome;
    if (known_way_)
        row.way = *known_way_;
    else
        row.way = watch_.written() ? (way_ ? way_() : UpdateWay::Normal) : UpdateWay::Nothing;
    row.message = message;
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
    // Kept before it is handed on, so a call back into make() from write_ does nothing.
    made_ = row;
    if (write_) write_(*made_);
}

void RecordedUpdate::PhaseWatch::setMaximum(int maximum) {
    if (shown) shown->setMaximum(maximum);
}

void RecordedUpdate::PhaseWatch::setPosition(int position) {
    advanced = advanced || position > 0;
    if (shown) shown->setPosition(position);
}

void RecordedUpdate::PhaseWatch::step() {
    advanced = true;
    if (shown) shown->step();
}

void RecordedUpdate::PhaseWatch::pump() {
    if (shown) shown->pump();
}

void RecordedUpdate::PhaseWatch::phase(LoaderPhase phase) {
    // Once any phase is named, bar movement stops counting: a phase outside the three below
    // followed by setPosition(5) still means nothing was written.
    phases = true;
    if (phase == LoaderPhase::Erasing || phase == LoaderPhase::Writing || phase == LoaderPhase::Copying) wrote = true;
    if (shown) shown->phase(phase);
}

void RecordedUpdate::PhaseWatch::plan(const WorkPlan& work) {
    if (shown) shown->plan(work);
}
