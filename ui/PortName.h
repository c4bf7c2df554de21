// The port name that the flows work on, taken from the text of the port list
// (SelectedPortName of the main window reads the combo box and applies
// PortNameFromText), and its narrow form for the loader client.
#pragma once

#include <QString>
#include <string>

// PortNameFromEntry (ports/port_name.h) on the box's text: "COM7 (SN: 1024)"
// gives "COM7", and so does "COM7" typed by hand.
QString PortNameFromText(const QString& text);

// The name as 8-bit text in the locale's encoding, at most as many bytes as
// the name has characters (a character that does not fit whole is dropped
// with the rest), so c_str() is the zero-ended buffer the loader keeps.
std::string NarrowPortName(const QString& name);
