// One update's row of the record, made as the update runs: a front end that
// passes everything on to the one the user sees and keeps what the row
// needs (the image the update read, whether it wrote anything, its outcome
// and its messages), and hands the row on as soon as the outcome is known:
// before the message that tells it is shown. A window's message waits for
// the user (the success box even before the second "WRUN"), the row does
// not. Whether anything was written is told by the phases the update went
// through (erasing, writing, copying), or, for a package, which names no
// phase, by blocks acknowledged.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "kept/record_row.h"
#include "loader/raw_update.h"

class RecordedUpdate : public UpdateFrontEnd {
public:
    using Write = std::function<void(const UpdateRecordRow& row)>;
    // When the row is made: at the update's first message (a raw or fast
    // update tells its outcome in one), or only at finish() (a package,
    // whose refusal and outcome come as two messages).
    enum class When { AtOutcome, AtFinish };

    // `row`: what is known before the update (its start, port, serial
    // number, image name). `way`: the way it takes, asked when the row is
    // made (the fast update learns its way as it goes). `write`: gets the
    // row once, on the thread that makes it; none: the row is only kept.
    RecordedUpdate(UpdateFrontEnd& shown, UpdateRecordRow row, std::function<UpdateWay()> way, Write write = {},
                   When when = When::AtOutcome);

    void showMessage(const std::string& text) override;
    void showFailure(const std::string& text) override;
    LoaderProgress* progress() override;
    void imageRead(const ImageRead& read) override;
    void ending(RawUpdateResult result) override;

    // For a flow that knows its outcome and way itself (a package), before
    // its message.
    void known(UpdateOutcome outcome, UpdateWay way);

    // The row, made and handed on now if no message made it: with
    // `outcome`, the messages shown through this front end and `message`
    // (one the flow showed itself), one line each.
    const UpdateRecordRow& finish(UpdateOutcome outcome, const std::string& message = "");
    // The row made so far, if any.
    const std::optional<UpdateRecordRow>& row() const { return made_; }

private:
    // Notes whether anything went to the module: erasing, writing, copying.
    class PhaseWatch : public LoaderProgress {
    public:
        LoaderProgress* shown = nullptr;
        bool wrote = false;     // erased, wrote or copied
        bool phases = false;    // the update names its phases
        bool advanced = false;  // the bar moved past 0
        bool written() const { return wrote || (!phases && advanced); }
        void setMaximum(int maximum) override;
        void setPosition(int position) override;
        void step() override;
        void pump() override;
        void phase(LoaderPhase phase) override;
        void plan(const WorkPlan& work) override;
    };

    void shown(const std::string& text);
    void make(const std::string& message, UpdateOutcome outcome);

    UpdateFrontEnd& shown_;
    UpdateRecordRow row_;
    std::function<UpdateWay()> way_;
    Write write_;
    When when_;
    std::string messages_;  // shown so far, one a line
    std::chrono::steady_clock::time_point began_;
    PhaseWatch watch_;
    std::optional<UpdateOutcome> outcome_;
    std::optional<UpdateWay> known_way_;
    std::optional<UpdateRecordRow> made_;
};
