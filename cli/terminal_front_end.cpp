#include "cli/terminal_front_end.h"

#include <cstdio>

#include "cli/device_batch.h"

namespace {
constexpr int kBarWidth = 40;
}

void TerminalProgress::setMaximum(int maximum) {
    maximum_ = maximum > 0 ? maximum : 0;
    if (position_ > maximum_) position_ = maximum_;
    draw();
}

void TerminalProgress::setPosition(int position) {
    // A reset to 0 at an update's start or end is only stored; a position
    // reached (the packaged upload counts its blocks so) is drawn.
    position_ = position < 0 ? 0 : (position > maximum_ ? maximum_ : position);
    if (position_ > 0) draw();
}

void TerminalProgress::step() {
    // Like a progress bar widget: at its maximum it stays there.
    if (position_ < maximum_) ++position_;
    draw();
}

void TerminalProgress::draw() {
    int percent = maximum_ > 0 ? static_cast<int>(100LL * position_ / maximum_) : 0;
    if (percent == drawn_percent_ && (line_open_ || report_)) return;
    drawn_percent_ = percent;
    if (report_) {
        std::fprintf(stderr, "%s%d\n", kProgressLinePrefix, percent);
        std::fflush(stderr);
        return;
    }
    int filled = percent * kBarWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kBarWidth - filled), '.');
    std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), percent);
    std::fflush(stderr);
    line_open_ = true;
}

void TerminalProgress::breakLine() {
    if (!line_open_) return;
    std::fputc('\n', stderr);
    line_open_ = false;
    drawn_percent_ = -1;
}

TerminalFrontEnd::TerminalFrontEnd(bool progress_bar, bool report_progress)
    : bar_(progress_bar || report_progress), progress_(report_progress) {}

void TerminalFrontEnd::showMessage(const std::string& text) {
    progress_.breakLine();
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

LoaderProgress* TerminalFrontEnd::progress() { return bar_ ? &progress_ : nullptr; }
