/*
 * Sets and reads a serial line's speed as a plain number through termios2, which allows rates
 * without a constant of their own.
 */
#include "link/serialport_custom_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace serialport_detail {

bool set_custom_rate(int fd, int rate) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    // Old speed bits must go first, or they would mix with BOTHER.
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = static_cast<speed_t>(rate);
    t.c_ospeed = static_cast<speed_t>(rate);
    return ioctl(fd, TCSETS2, &t) == 0;
}

int current_rate(int fd) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return -1;
    return static_cast<int>(t.c_ospeed);
}

}  // namespace serialport_detail
