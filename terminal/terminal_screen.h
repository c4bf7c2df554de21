// What the diagnostic terminal shows: 80 columns by 20 rows, and up to 1000
// rows of scroll-back above them, changed by received characters the way a
// plain teletype changes its paper. No toolkit here: each window's terminal view
// decodes the bytes and draws this model.
//
//   printable     written at the cursor, which moves right; after the last
//                 column the next printable character starts a new row
//                 (a row of exactly 80 characters followed by CR LF leaves
//                 no blank row)
//   CR            to the start of the row
//   LF            to the start of the next row (devices that end lines with
//                 LF alone still read as lines)
//   BS            one column left, nothing erased; not past the first column
//   TAB           to the next multiple of 8, at most the last column
//   other control characters (C0, DEL, C1): ignored
//
// A new row below the bottom scrolls the screen: its top row moves into the
// scroll-back, whose oldest rows go beyond 1000. Clear() moves the rows up
// to the last one with text into the scroll-back and blanks the screen.
#pragma once

#include <array>
#include <deque>
#include <string>
#include <string_view>

class TerminalScreen {
public:
    static constexpr int kColumns = 80;
    static constexpr int kRows = 20;
    static constexpr int kScrollBackRows = 1000;

    TerminalScreen();

    void Put(char32_t c);
    void Write(std::u32string_view text);
    void Clear();

    // Visible row r (0 is the top), without trailing blanks.
    std::u32string Row(int r) const;
    // Scroll-back row i (0 is the oldest), without trailing blanks.
    int ScrollBackSize() const { return static_cast<int>(scroll_back_.size()); }
    const std::u32string& ScrollBackRow(int i) const { return scroll_back_[static_cast<size_t>(i)]; }

    int CursorRow() const { return row_; }
    int CursorColumn() const { return column_; }

private:
    void newRow();
    void pushToScrollBack(const std::u32string& row);
    static std::u32string blankRow();

    std::array<std::u32string, kRows> rows_;  // each kColumns wide
    std::deque<std::u32string> scroll_back_;
    int row_ = 0;
    int column_ = 0;
    // The last column was written: the next printable character opens a row.
    bool wrap_pending_ = false;
};
