// The port name a flow works on, taken from the text of the port box: an
// entry of the port list ("ttyACM0 (SN: 1024)") or what a technician typed
// ("ttyACM0", "/dev/ttyACM0", "COM7").
#pragma once

#include <string>

// The part of text before the first " (" when the text holds one (empty when
// the text begins with it); otherwise the whole text without the blanks
// around it, so a name typed by hand is used as it stands.
std::string PortNameFromEntry(const std::string& text);

// The serial number in a port list entry ("ttyACM0 (SN: 1024)" -> "1024");
// "" for any other text.
std::string SerialFromEntry(const std::string& text);
