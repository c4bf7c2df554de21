/*
 * Finds the offset by turning the local and the UTC calendar of one moment into seconds by the
 * same rule and subtracting. Local 05:40 against UTC 02:40 gives 10800 seconds, so 180 minutes.
 */
#include "kept/local_time.h"

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long days_from_civil(long long year, unsigned month, unsigned day) {
    // January and February count with the year before, which puts the leap day last. 1970-01-01
    // becomes year 1969, era 4, day 135080 of that era: 584388 + 135080 - 719468 = 0.
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
    const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<long long>(day_of_era) - 719468;
}

long long seconds_of(const std::tm& time) {
    return days_from_civil(time.tm_year + 1900LL, static_cast<unsigned>(time.tm_mon + 1),
                           static_cast<unsigned>(time.tm_mday)) *
               86400 +
           time.tm_hour * 3600LL + time.tm_min * 60LL + time.tm_sec;
}

}  // namespace

int local_utc_offset_minutes(std::time_t when) {
    return static_cast<int>((seconds_of(local_time(when)) - seconds_of(utc_time(when))) / 60);
}
