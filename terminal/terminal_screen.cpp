/*
 * Characters come in through Put, which either prints at the cursor or moves it. Rows leave the
 * screen through newRow, when it scrolls, and through Clear; both hand them to pushToScrollBack,
 * which trims them and keeps the limit. The rows on the screen stay at full width, so Put can
 * write a cell by its index; only copies are trimmed.
 */
#include "terminal/terminal_screen.h"

#include <algorithm>

namespace {

constexpr char32_t kBackspace = 0x08;
constexpr char32_t kTab = 0x09;
constexpr char32_t kLineFeed = 0x0A;
constexpr char32_t kCarriageReturn = 0x0D;
constexpr int kTabWidth = 8;

bool printable(char32_t c) {
    return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F);
}

std::u32string trimmed(const std::u32string& row) {
    size_t end = row.find_last_not_of(U' ');
    return end == std::u32string::npos ? std::u32string() : row.substr(0, end + 1);
}

}  // namespace

TerminalScreen::TerminalScreen() {
    rows_.fill(blankRow());
}

std::u32string TerminalScreen::blankRow() {
    return std::u32string(kColumns, U' ');
}

void TerminalScreen::Put(char32_t c) {
    if (printable(c)) {
        // The wrap put off at the last column happens here, before the write. CR and LF drop it
        // instead, so a full row with CR LF moves down once.
        if (wrap_pending_) {
            newRow();
            wrap_pending_ = false;
        }
        rows_[static_cast<size_t>(row_)][static_cast<size_t>(column_)] = c;
        if (column_ + 1 < kColumns)
            ++column_;
        else
            wrap_pending_ = true;
        return;
    }
    switch (c) {
    case kCarriageReturn:
        column_ = 0;
        wrap_pending_ = false;
        break;
    case kLineFeed:
        newRow();
        wrap_pending_ = false;
        break;
    case kBackspace:
        // With a wrap pending the cursor still stands on column 79, so this goes to 78.
        column_ = std::max(0, column_ - 1);
        wrap_pending_ = false;
        break;
    case kTab:
        // Column 3 goes to 8 and 8 to 16; from 72 on, 80 is cut to 79. A pending wrap stays
        // pending.
        if (!wrap_pending_)
            column_ = std::min(kColumns - 1, (column_ / kTabWidth + 1) * kTabWidth);
        break;
    default:
        break;
    }
}

void TerminalScreen::Write(std::u32string_view text) {
    for (char32_t c : text)
        Put(c);
}

void TerminalScreen::newRow() {
    column_ = 0;
    if (row_ + 1 < kRows) {
        ++row_;
        return;
    }
    // Saved before the shift below overwrites it.
    pushToScrollBack(rows_[0]);
    std::move(rows_.begin() + 1, rows_.end(), rows_.begin());
    // The shift leaves the last row moved from, so its full width has to be restored.
    rows_[kRows - 1] = blankRow();
}

void TerminalScreen::pushToScrollBack(const std::u32string& row) {
    scroll_back_.push_back(trimmed(row));
    while (scroll_back_.size() > static_cast<size_t>(kScrollBackRows))
        scroll_back_.pop_front();
}

void TerminalScreen::Clear() {
    // Counted from the bottom up, so blank rows between texts are kept and those after the last
    // text are not.
    int used = kRows;
    while (used > 0 && trimmed(rows_[static_cast<size_t>(used - 1)]).empty())
        --used;
    for (int r = 0; r < used; ++r)
        pushToScrollBack(rows_[static_cast<size_t>(r)]);
    rows_.fill(blankRow());
    row_ = 0;
    column_ = 0;
    wrap_pending_ = false;
}

std::u32string TerminalScreen::Row(int r) const {
    // The index is not checked: it must be 0 to kRows - 1.
    return trimmed(rows_[static_cast<size_t>(r)]);
}
