// The serial ports that Windows' device installation services know: every
// present device of the Ports class that has a port name, in the order the
// services give them, as records for the port list (port_list.h). Nothing
// is opened or sent. Windows only (setupapi_ports.cpp).
#pragma once

#include <vector>

#include "ports/port_list.h"

std::vector<PortRecord> SetupApiSerialPorts();
