// The user's data folder of this tool, where what outlives a run is kept
// (the record of updates, the images written before): on Linux
// $XDG_DATA_HOME/pelorus-wifi-update (~/.local/share/... without it), on
// Windows %LOCALAPPDATA%\Pelorus Wi-Fi Update. UTF-8; not made here.
#pragma once

#include <string>

std::string user_data_folder();
