/*
 * Cuts a port list entry at the first " (", so "COM3 (USB Serial)" gives "COM3"; only text without
 * that mark has its blanks trimmed at both ends.
 */
#include "flow/port_name.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::string PortNameFromEntry(const std::string& text) {
    const size_t at = text.find(" (");
    if (at != std::string::npos) return text.substr(0, at);
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}
