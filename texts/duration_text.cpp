/*
 * Turns seconds into short Russian texts, each function rounding to a whole unit before it splits
 * off minutes, so that no text shows 60 seconds.
 */
#include "texts/duration_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string duration_text(double seconds) {
    const long whole = static_cast<long>(std::ceil(std::max(seconds, 0.0)));
    if (whole < 60) return "≈ " + std::to_string(std::max(whole, 1L)) + " с";
    if (whole < 120) {
        // Seconds to five: the estimate is no finer, and the line does not flicker.
        const long rest = (whole - 60 + 4) / 5 * 5;
        if (rest == 0) return "≈ 1 мин";
        // 61 s gives (1 + 4) / 5 * 5 = 5, "1 мин 5 с"; 116 to 119 s give 60 and fall through to "2
        // мин".
        if (rest < 60) return "≈ 1 мин " + std::to_string(rest) + " с";
    }
    return "≈ " + std::to_string((whole + 59) / 60) + " мин";
}

std::string time_taken_text(double seconds) {
    seconds = std::max(seconds, 0.0);
    // From 9.95 on, the tenths would round to 100 and read "10,0 с"; whole seconds take over
    // there.
    if (seconds < 9.95) {
        const long tenths = std::lround(seconds * 10);
        return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " с";
    }
    const long whole = std::lround(seconds);
    if (whole < 60) return std::to_string(whole) + " с";
    const long rest = whole % 60;
    return std::to_string(whole / 60) + " мин" + (rest ? " " + std::to_string(rest) + " с" : "");
}

std::string elapsed_text(double seconds) {
    const long whole = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
    char text[32];
    // Minutes are not split into hours: 3725 s reads "62:05".
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}
