#include "ui/platform/Priority.h"

#include <sys/resource.h>

#include <cerrno>

void RequestRaisedPriority() {
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, 0);
    if (errno != 0 || current <= kRaisedNiceValue)
        return;
    // The result is not examined: without the privilege the priority stays.
    (void)setpriority(PRIO_PROCESS, 0, kRaisedNiceValue);
}
