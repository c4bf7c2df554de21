// The diagnostic terminal's screen model: any characters the device's bytes
// decode to. Each input byte is one character (the Latin-1 reading of the
// line, which reaches every control character, C1 included); 0xFF takes the
// next three bytes as one code point up to 0xFFFFFF, beyond Unicode too, and
// 0xFE clears the screen.
//
// Properties: the cursor stays on the screen, no row is wider than the
// screen, and the scroll-back never holds more than its rows.
#include <cstdint>

#include "fuzz_check.h"
#include "terminal/terminal_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TerminalScreen screen;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFE) {
            screen.Clear();
        } else if (data[i] == 0xFF && i + 3 < size) {
            screen.Put(static_cast<char32_t>(data[i + 1]) | static_cast<char32_t>(data[i + 2]) << 8 |
                       static_cast<char32_t>(data[i + 3]) << 16);
            i += 3;
        } else {
            screen.Put(static_cast<char32_t>(data[i]));
        }
        FUZZ_CHECK(screen.CursorRow() >= 0 && screen.CursorRow() < TerminalScreen::kRows);
        FUZZ_CHECK(screen.CursorColumn() >= 0 && screen.CursorColumn() < TerminalScreen::kColumns);
    }
    for (int r = 0; r < TerminalScreen::kRows; ++r)
        FUZZ_CHECK(screen.Row(r).size() <= static_cast<size_t>(TerminalScreen::kColumns));
    FUZZ_CHECK(screen.ScrollBackSize() <= TerminalScreen::kScrollBackRows);
    for (int i = 0; i < screen.ScrollBackSize(); ++i)
        FUZZ_CHECK(screen.ScrollBackRow(i).size() <= static_cast<size_t>(TerminalScreen::kColumns));
    return 0;
}
