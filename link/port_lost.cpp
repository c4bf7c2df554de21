/*
 * Builds the user's message for a lost device around its port name.
 */
#include "link/port_lost.h"

std::string describe_port_lost(const std::string& port) {
    return "Устройство на порту " + port + " отключилось. Подключите устройство и повторите.";
}
