// The user's data folder of this tool, where what outlives a run is kept
// (the record of updates, the images written before): on Linux
// $XDG_DATA_HOME/pelorus-wifi-update (~/.local/share/... without it), on
// Windows %LOCALAPPDATA%\Pelorus Wi-Fi Firmware Update, the one folder there
// for all the program keeps for a user (its command logs too, in logs\).
// UTF-8; not made here. Each system names its folders in its own part
// (system/posix/user_folders.cpp, system/win32/user_folders.cpp); moving a
// folder's entries is the same everywhere.
#pragma once

#include <filesystem>
#include <string>

std::string user_data_folder();

// Where each system keeps a user's files of one kind, UTF-8: on Windows
// %LOCALAPPDATA% (read as UTF-16 so that a Cyrillic user name holds; "."
// without it), elsewhere the XDG variable `variable` or, without it,
// ~/.local/`under_local`.
std::string user_base_folder(const char* variable, const char* under_local);

// On Windows, what earlier versions kept in folders of other names (the
// record and the images in %LOCALAPPDATA%\Pelorus Wi-Fi Update, the command
// logs in %LOCALAPPDATA%\Pelorus\pelorus-wifi-update\logs) moved into the
// data folder. Each program calls it at start: after the first start it
// finds nothing to move. Nothing on other systems, whose folders never moved.
void move_earlier_user_data();

// Moves every entry of `from` into `to` (made when missing): one that `to`
// lacks is renamed into it, a folder that both hold is merged the same way,
// an entry whose name `to` holds already stays where it is. `from` is
// removed once empty. What cannot be moved now (a file another program holds
// open) stays for a later start.
void merge_folder_into(const std::filesystem::path& from, const std::filesystem::path& to);
