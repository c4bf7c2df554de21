#include "cli/terminal_front_end.h"

#include <cstdio>

#include "devices/device_report_lines.h"
#include "link/log_record.h"

namespace {
constexpr int kBarWidth = 40;

// Characters on the screen: UTF-8 continuation bytes take no column.
size_t columns(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}
}  // namespace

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

void TerminalProgress::phase(LoaderPhase phase) {
    if (!report_) return;
    std::fprintf(stderr, "%s\n", phase_line(phase).c_str());
    std::fflush(stderr);
}

void TerminalProgress::draw() {
    int percent = maximum_ > 0 ? static_cast<int>(100LL * position_ / maximum_) : 0;
    if (report_) {
        if (percent == drawn_percent_) return;
        drawn_percent_ = percent;
        std::fprintf(stderr, "%s%d\n", kProgressLinePrefix, percent);
        std::fflush(stderr);
        return;
    }
    if (percent == drawn_percent_ && stage_ == drawn_stage_ && line_open_) return;
    drawn_percent_ = percent;
    drawn_stage_ = stage_;
    int filled = percent * kBarWidth / 100;
    std::string line = "\r[" + std::string(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(kBarWidth - filled), '.');
    // The stage line carries the percentage itself; a bare bar shows it.
    if (stage_.empty()) {
        char number[16];
        std::snprintf(number, sizeof number, "] %3d%%", percent);
        line += number;
    } else {
        line += "] " + stage_;
    }
    // Blanks over the rest of a longer line drawn before.
    const size_t width = columns(line);
    if (line_open_ && width < drawn_width_) line.append(drawn_width_ - width, ' ');
    drawn_width_ = width;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    line_open_ = true;
}

void TerminalProgress::setStage(const std::string& stage) {
    stage_ = stage;
    // Emptied at the end: nothing new to draw.
    if (!stage_.empty()) draw();
}

void TerminalProgress::breakLine() {
    if (!line_open_) return;
    std::fputc('\n', stderr);
    line_open_ = false;
    drawn_percent_ = -1;
}

TerminalFrontEnd::TerminalFrontEnd(bool progress_bar, UpdateKind kind, uint32_t image_bytes, bool report_progress)
    : bar_(progress_bar || report_progress),
      report_(report_progress),
      progress_(report_progress),
      stage_(kind, image_bytes, &progress_, [this](const std::string& text) {
          if (bar_) progress_.setStage(text);
      }) {}

void TerminalFrontEnd::showMessage(const std::string& text) {
    log_record_message(text);
    progress_.breakLine();
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

LoaderProgress* TerminalFrontEnd::progress() { return bar_ ? &stage_ : nullptr; }

void TerminalFrontEnd::imageRead(const ImageRead& read) {
    if (!report_) return;
    std::fprintf(stderr, "%s\n", image_line(read.size, read.md5).c_str());
    std::fflush(stderr);
}
