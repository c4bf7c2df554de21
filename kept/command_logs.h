// The window's diagnostic log kept as files: one per command, in the user's
// state folder, the newest twenty commands kept. Started from the desktop menu the
// window's standard output is seen by nobody; these files are what a
// technician can send when an update failed.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

inline constexpr size_t kCommandLogsKept = 20;

// $XDG_STATE_HOME/pelorus-wifi-update/logs, or ~/.local/state/... without it;
// on Windows logs\ in the user's data folder (user_data_folder.h). Each
// system names it with its other folders (system/*/user_folders.cpp).
std::string command_log_folder();

// Makes the folder and a new file name in it from the local time,
// "2026-12-16_14-05-09.log" ("..._2.log" when that exists), and removes the
// logs of the oldest commands so that `keep` commands remain with the new
// one: a command's devices' logs beside it ("...-ttyACM0.log") count with
// it, as one. "" when the folder cannot be made.
std::string new_command_log(const std::string& folder, std::time_t now, size_t keep = kCommandLogsKept);
