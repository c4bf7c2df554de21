// The user's data folder of this tool, where what outlives a run is kept
// (the record of updates, the images written before): on Linux
// $XDG_DATA_HOME/pelorus-wifi-update (~/.local/share/... without it), on
// Windows %LOCALAPPDATA%\Pelorus Wi-Fi Update. UTF-8; not made here.
#pragma once

#include <string>

std::string user_data_folder();

// Where each system keeps a user's files of one kind, UTF-8: on Windows
// %LOCALAPPDATA% (read as UTF-16 so that a Cyrillic user name holds; "."
// without it), elsewhere the XDG variable `variable` or, without it,
// ~/.local/`under_local`.
std::string user_base_folder(const char* variable, const char* under_local);
