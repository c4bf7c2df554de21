// The command line's side of an update: messages and progress on standard
// error; the bar is followed by the stage and the time left, the window's
// line (update/update_stage.h). Messages are the windows' texts, one per line; the progress bar is
// drawn only when the caller says so (standard error is a terminal that the
// log does not share, so a log file or the screen's log gets no bar).
#pragma once

#include <string>

#include "update/update_stage.h"
#include "loader/raw_update.h"

class TerminalProgress : public LoaderProgress {
public:
    // report: instead of a bar, "@progress N" lines for the process that
    // runs this one as part of a batch (device_report_lines.h).
    explicit TerminalProgress(bool report = false) : report_(report) {}
    void setMaximum(int maximum) override;
    void setPosition(int position) override;
    void step() override;
    void pump() override {}
    // Reported to a batch's process as "@phase NAME"; a bar shows the stage line instead.
    void phase(LoaderPhase phase) override;

    // Ends a bar line that is being drawn, so that text can follow.
    void breakLine();
    // The text after the bar; drawn at once while the update runs.
    void setStage(const std::string& stage);

private:
    void draw();

    bool report_;
    int maximum_ = 0;
    int position_ = 0;
    int drawn_percent_ = -1;
    std::string stage_;
    std::string drawn_stage_;
    size_t drawn_width_ = 0;
    bool line_open_ = false;
};

class TerminalFrontEnd : public UpdateFrontEnd {
public:
    // `image_bytes` of a raw image, for the estimate before the loader's first word;
    // report_progress: the progress goes out as lines for a batch's process.
    explicit TerminalFrontEnd(bool progress_bar, UpdateKind kind = UpdateKind::Raw, uint32_t image_bytes = 0,
                              bool report_progress = false);
    void showMessage(const std::string& text) override;
    LoaderProgress* progress() override;
    // A batch's process tells its parent what it read, for the record.
    void imageRead(const ImageRead& read) override;

private:
    bool bar_;
    bool report_;
    TerminalProgress progress_;
    StageProgress stage_;
};
