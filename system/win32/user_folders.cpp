// A user's folders under the local application data (not roaming: logs and
// images stay on the machine that made them), in the program's one data
// folder, named as the product is in Program Files and the Start menu.
// Paths are UTF-8 text here; plain char text would be read in Windows' ANSI
// code page and miss a Cyrillic user name.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "kept/command_logs.h"
#include "kept/user_data_folder.h"
#include "link/wide_text.h"
#include "link/utf8_path.h"

namespace fs = std::filesystem;

std::string user_base_folder(const char*, const char*) {
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
    return local && *local ? utf8_from_wide(local) : ".";
}

std::string user_data_folder() {
    return utf8_from_path(path_from_utf8(user_base_folder("XDG_DATA_HOME", "share")) / u8"Pelorus Wi-Fi Firmware Update");
}

std::string command_log_folder() { return utf8_from_path(path_from_utf8(user_data_folder()) / u8"logs"); }

void move_earlier_user_data() {
    const fs::path base = path_from_utf8(user_base_folder("", ""));
    const fs::path data = path_from_utf8(user_data_folder());
    merge_folder_into(base / u8"Pelorus Wi-Fi Update", data);
    const fs::path old_logs = base / u8"Pelorus" / u8"pelorus-wifi-update";
    merge_folder_into(old_logs / u8"logs", data / u8"logs");
    std::error_code error;
    fs::remove(old_logs, error);
    fs::remove(base / u8"Pelorus", error);
}
