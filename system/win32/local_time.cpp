// The runtime's thread-safe calls: the record's writer and a window's
// command may ask at once.
#include <time.h>

#include "kept/local_time.h"

std::tm local_time(std::time_t when) {
    std::tm local{};
    localtime_s(&local, &when);
    return local;
}

std::tm utc_time(std::time_t when) {
    std::tm utc{};
    gmtime_s(&utc, &when);
    return utc;
}
