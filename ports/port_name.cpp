/*
 * Takes the text of the port box apart by plain searches for the entry's brackets, without
 * checking that a number stands between them.
 */
#include "ports/port_name.h"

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

std::string SerialFromEntry(const std::string& text) {
    const std::string marker = " (SN: ";
    const size_t at = text.rfind(marker);
    if (at == std::string::npos || text.back() != ')') return "";
    // For "ttyACM0 (SN: 1024)" the marker is at 7 and six characters long, so 18 - 7 - 6 - 1 = 4
    // characters are taken from position 13.
    return text.substr(at + marker.size(), text.size() - at - marker.size() - 1);
}
