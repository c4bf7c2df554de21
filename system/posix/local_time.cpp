// The reentrant calls: the record's writer and a window's command may ask
// at once.
#include <time.h>

#include "kept/local_time.h"

std::tm local_time(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    return local;
}

std::tm utc_time(std::time_t when) {
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    return utc;
}
