// What the user is told when the device went away while its port was in use
// (unplugged, switched off, its cable pulled): one Russian sentence pair in
// the style of the windows' messages, naming the port as the user gave it.
// Plain text, no system calls: the window, the command line and the loader
// flows all use it.
#pragma once

#include <string>

std::string describe_port_lost(const std::string& port);
