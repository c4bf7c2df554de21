// What typed keys send to the device, by a table.
#include "terminal/terminal_keys.h"

#include <gtest/gtest.h>

namespace {

struct KeyCase {
    TypedKey key;
    std::string sent;
};

TEST(TerminalKeys, EachKeySendsWhatAKeyboardWould) {
    const KeyCase cases[] = {
        {{true, 0, "\r"}, "\r\n"},                // Enter, whatever its text
        {{false, 'A', "\x01"}, "\x01"},           // Ctrl-A
        {{false, 'C', ""}, "\x03"},               // Ctrl-C even where the key types nothing
        {{false, 'Z', "z"}, "\x1a"},              // Ctrl-Z, not the letter
        {{false, 0, "a"}, "a"},                   // a letter
        {{false, 0, "\xd0\xaf"}, "\xd0\xaf"},     // a Cyrillic letter in the locale's encoding
        {{false, '[', "\x1b"}, "\x1b"},           // not a letter: its own text
        {{false, 0, ""}, ""},                     // a key that types nothing (Page Up)
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.key.text));
        EXPECT_EQ(terminal_key_bytes(c.key), c.sent);
    }
}

}  // namespace
