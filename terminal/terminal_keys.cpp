/*
 * Enter wins over a control letter, and that over the text.
 */
#include "terminal/terminal_keys.h"

std::string terminal_key_bytes(const TypedKey& key) {
    if (key.enter)
        return "\r\n";
    // 'C' gives 3.
    if (key.control_letter >= 'A' && key.control_letter <= 'Z')
        return std::string(1, static_cast<char>(key.control_letter - 'A' + 1));
    return key.text;
}
