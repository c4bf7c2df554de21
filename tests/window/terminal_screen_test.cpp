// The terminal's screen model: what received characters do to the 80 x 20
// screen and its 1000 rows of scroll-back, as a table of inputs against the
// rows and the cursor they leave; scrolling, the scroll-back limit and Clear
// on their own; and a random stream that must keep the model in bounds.
#include "terminal/terminal_screen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Readable failure messages: compare rows as UTF-8.
std::string Utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<std::string> VisibleRows(const TerminalScreen& screen) {
    std::vector<std::string> rows;
    for (int r = 0; r < TerminalScreen::kRows; ++r) rows.push_back(Utf8(screen.Row(r)));
    return rows;
}

std::vector<std::string> ScrollBack(const TerminalScreen& screen) {
    std::vector<std::string> rows;
    for (int i = 0; i < screen.ScrollBackSize(); ++i) rows.push_back(Utf8(screen.ScrollBackRow(i)));
    return rows;
}

// The expected screen: the given top rows, the rest blank.
std::vector<std::string> Screen(std::vector<std::string> top) {
    top.resize(TerminalScreen::kRows);
    return top;
}

std::u32string Repeat(char32_t c, int n) { return std::u32string(static_cast<size_t>(n), c); }
std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// n lines "L0\r\n" ... "L<n-1>\r\n".
std::u32string Lines(int n) {
    std::u32string text;
    for (int i = 0; i < n; ++i) {
        for (char c : "L" + std::to_string(i)) text += static_cast<char32_t>(c);
        text += U"\r\n";
    }
    return text;
}

struct ScreenCase {
    const char* name;
    std::u32string input;
    std::vector<std::string> rows;  // top rows of the screen, the rest blank
    int cursorRow;
    int cursorColumn;
};

const std::vector<ScreenCase>& Cases() {
    static const std::vector<ScreenCase> cases = {
        {"text", U"TST OK", {"TST OK"}, 0, 6},
        {"CR returns to the row start", U"abc\rX", {"Xbc"}, 0, 1},
        {"LF starts the next row", U"ab\ncd", {"ab", "cd"}, 1, 2},
        {"CR LF", U"ab\r\ncd\r\n", {"ab", "cd"}, 2, 0},
        {"LF CR LF leaves a blank row", U"ab\n\r\ncd", {"ab", "", "cd"}, 2, 2},
        {"backspace moves back, erases nothing", U"abc\b\b", {"abc"}, 0, 1},
        {"backspace then text overwrites", U"abc\b\bX", {"aXc"}, 0, 2},
        {"backspace stops at the first column", U"\b\bab\b\b\b\bX", {"Xb"}, 0, 1},
        {"tab to the next multiple of 8", U"a\tb\tc", {"a" + Repeat(' ', 7) + "b" + Repeat(' ', 7) + "c"}, 0, 17},
        {"tab stops at the last column", Repeat(U'a', 75) + U"\t\tX", {Repeat('a', 75) + "    X"}, 0, 79},
        {"other control characters are ignored", U"a\a\x1b[2J\x00\x7f\x0c\x0b\x85z"s, {"a[2Jz"}, 0, 5},
        {"80 characters fill the row, the cursor stays on it", Repeat(U'a', 80), {Repeat('a', 80)}, 0, 79},
        {"the 81st character wraps", Repeat(U'a', 80) + U"b", {Repeat('a', 80), "b"}, 1, 1},
        {"80 characters and CR LF leave no blank row", Repeat(U'a', 80) + U"\r\nb", {Repeat('a', 80), "b"}, 1, 1},
        {"CR after a full row stays on it", Repeat(U'a', 80) + U"\rX", {"X" + Repeat('a', 79)}, 0, 1},
        {"backspace after a full row", Repeat(U'a', 80) + U"\bX", {Repeat('a', 78) + "Xa"}, 0, 79},
        {"200 characters wrap twice", Repeat(U'x', 200), {Repeat('x', 80), Repeat('x', 80), Repeat('x', 40)}, 2, 40},
        {"letters beyond ASCII take one cell each", U"Привет\r\nok", {"Привет", "ok"}, 1, 2},
    };
    return cases;
}

class ScreenTable : public testing::TestWithParam<size_t> {};

TEST_P(ScreenTable, LeavesTheRowsAndTheCursor) {
    const ScreenCase& c = Cases()[GetParam()];
    SCOPED_TRACE(c.name);
    TerminalScreen screen;
    screen.Write(c.input);
    EXPECT_EQ(VisibleRows(screen), Screen(c.rows));
    EXPECT_EQ(screen.CursorRow(), c.cursorRow);
    EXPECT_EQ(screen.CursorColumn(), c.cursorColumn);
    EXPECT_EQ(screen.ScrollBackSize(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenTable, testing::Range<size_t>(0, Cases().size()));

TEST(TerminalScreen, RowsBelowTheBottomScrollTheTopIntoTheScrollBack) {
    TerminalScreen screen;
    screen.Write(Lines(25));  // 25 rows of text and the cursor's row: 6 rows too many
    std::vector<std::string> rows;
    for (int i = 6; i < 25; ++i) rows.push_back("L" + std::to_string(i));
    EXPECT_EQ(VisibleRows(screen), Screen(rows));
    EXPECT_EQ(ScrollBack(screen), (std::vector<std::string>{"L0", "L1", "L2", "L3", "L4", "L5"}));
    EXPECT_EQ(screen.CursorRow(), TerminalScreen::kRows - 1);
    EXPECT_EQ(screen.CursorColumn(), 0);

    // A wrapped row scrolls like any other.
    screen.Write(Repeat(U'w', 85));
    EXPECT_EQ(Utf8(screen.Row(18)), Repeat('w', 80));
    EXPECT_EQ(Utf8(screen.Row(19)), "wwwww");
    EXPECT_EQ(ScrollBack(screen).back(), "L6");
}

TEST(TerminalScreen, TheScrollBackKeepsTheNewest1000Rows) {
    TerminalScreen screen;
    screen.Write(Lines(1030));
    // 1031 rows (the last blank): 20 on the screen, 1011 scrolled off, the
    // oldest 11 of them dropped.
    ASSERT_EQ(screen.ScrollBackSize(), TerminalScreen::kScrollBackRows);
    EXPECT_EQ(Utf8(screen.ScrollBackRow(0)), "L11");
    EXPECT_EQ(Utf8(screen.ScrollBackRow(999)), "L1010");
    EXPECT_EQ(Utf8(screen.Row(0)), "L1011");
    EXPECT_EQ(Utf8(screen.Row(18)), "L1029");
    EXPECT_EQ(Utf8(screen.Row(19)), "");
}

TEST(TerminalScreen, ClearMovesTheRowsWithTextIntoTheScrollBack) {
    TerminalScreen screen;
    screen.Clear();
    EXPECT_EQ(screen.ScrollBackSize(), 0) << "a blank screen adds nothing";

    screen.Write(U"one\r\n\r\nthree\r\n");
    screen.Clear();
    EXPECT_EQ(ScrollBack(screen), (std::vector<std::string>{"one", "", "three"}));
    EXPECT_EQ(VisibleRows(screen), Screen({}));
    EXPECT_EQ(screen.CursorRow(), 0);
    EXPECT_EQ(screen.CursorColumn(), 0);

    // After a full row the next character starts at the top, not a row below.
    screen.Write(Repeat(U'a', 80));
    screen.Clear();
    screen.Write(U"b");
    EXPECT_EQ(VisibleRows(screen), Screen({"b"}));
}

TEST(TerminalScreen, AnyStreamKeepsTheModelInBounds) {
    std::mt19937 random(20240611);
    // Mostly control characters and printable ASCII, some beyond.
    const std::u32string alphabet = U"\r\n\b\t\a\x1b\x7f\x85 aZ~Жé€";
    TerminalScreen screen;
    for (int i = 0; i < 200000; ++i) {
        screen.Put(alphabet[random() % alphabet.size()]);
        if (i % 5000 == 0) screen.Clear();
        ASSERT_GE(screen.CursorRow(), 0);
        ASSERT_LT(screen.CursorRow(), TerminalScreen::kRows);
        ASSERT_GE(screen.CursorColumn(), 0);
        ASSERT_LT(screen.CursorColumn(), TerminalScreen::kColumns);
    }
    ASSERT_LE(screen.ScrollBackSize(), TerminalScreen::kScrollBackRows);
    for (int r = 0; r < TerminalScreen::kRows; ++r) EXPECT_LE(screen.Row(r).size(), size_t{80});
    for (int i = 0; i < screen.ScrollBackSize(); ++i) EXPECT_LE(screen.ScrollBackRow(i).size(), size_t{80});
}

}  // namespace
