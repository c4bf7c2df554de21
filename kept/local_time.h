// The clock as the technician's logs and the record show it: the local time
// of a moment and its offset from UTC. The calendar of a moment is the
// system's (system/posix/local_time.cpp, system/win32/local_time.cpp); the
// offset is worked out here from the two.
#pragma once

#include <ctime>

// The local time at `when` (thread-safe).
std::tm local_time(std::time_t when);
// The UTC time at `when` (thread-safe).
std::tm utc_time(std::time_t when);
// The local time's offset from UTC at `when`, in minutes.
int local_utc_offset_minutes(std::time_t when);
