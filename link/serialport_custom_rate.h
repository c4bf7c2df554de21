// Rates without a B-constant (14400, 56000, ...) are set through the Linux
// termios2 interface, which cannot share a translation unit with <termios.h>.
#pragma once

namespace serialport_detail {
// Puts `rate` into force for both directions; false if the driver refuses.
bool set_custom_rate(int fd, int rate);
// The output rate in force on `fd` in bits per second, or -1.
int current_rate(int fd);
}
