#include "flow/user_data_folder.h"

#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include "link/utf8_path.h"
#endif

std::string user_data_folder() {
    namespace fs = std::filesystem;
#ifdef _WIN32
    // Read as UTF-16 so that a Cyrillic user name holds.
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
    const std::string base = local && *local ? utf8_from_wide(local) : ".";
    const fs::path path = fs::path(std::u8string(base.begin(), base.end())) / u8"Pelorus Wi-Fi Update";
#else
    const char* data = std::getenv("XDG_DATA_HOME");
    fs::path base;
    if (data && *data) {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : ".") / ".local" / "share";
    }
    const fs::path path = base / "pelorus-wifi-update";
#endif
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
