// What a key typed into the diagnostic terminal sends to the device, the
// same in both windows (no local echo: the device's answer is what shows).
// Each window reads its own key event into a TypedKey.
#pragma once

#include <string>

struct TypedKey {
    bool enter = false;       // Return or Enter
    char control_letter = 0;  // 'A'..'Z' with Ctrl held (Alt not), else 0
    std::string text;         // what the key types, in the locale's encoding ("" for none)
};

// Enter: "\r\n"; Ctrl with a letter: its control byte, Ctrl-A 0x01 to
// Ctrl-Z 0x1A, as a keyboard sends it; any other key: the text it types.
// "" for a key that types nothing (the view uses it itself: scrolling).
std::string terminal_key_bytes(const TypedKey& key);
