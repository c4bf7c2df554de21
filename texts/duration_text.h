// Times as the user reads them, in one form for every front end: the time
// an update still needs ("≈ 40 с", "≈ 1 мин 15 с", "≈ 12 мин"), a time
// it took ("0,4 с", "9 с", "1 мин 15 с") and a clock of the time so far
// ("1:05"). Pure.
#pragma once

#include <string>

// The time left, rounded up: seconds under a minute; minutes and seconds
// (to 5 s) under two minutes, where a whole minute more would mislead; whole
// minutes from there on. Never "≈ 0 с".
std::string duration_text(double seconds);

// A time measured or worked out: tenths of a second under ten seconds,
// whole seconds under a minute, minutes and seconds from there on.
std::string time_taken_text(double seconds);

// The time so far as a clock that fits a column: "1:05" (minutes and
// seconds, rounded to the second).
std::string elapsed_text(double seconds);
