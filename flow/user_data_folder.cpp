/*
 * Finds the folder from environment variables alone and neither checks nor creates it:
 * user_base_folder picks the system's place, and user_data_folder adds this tool's name.
 */
#include "flow/user_data_folder.h"

#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include "link/utf8_path.h"
#endif

std::string user_base_folder([[maybe_unused]] const char* variable, [[maybe_unused]] const char* under_local) {
#ifdef _WIN32
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
    return local && *local ? utf8_from_wide(local) : ".";
#else
    const char* set = std::getenv(variable);
    // A variable set to nothing counts as unset: with HOME=/home/a the result is then
    // /home/a/.local/share.
    if (set && *set) return set;
    const char* home = std::getenv("HOME");
    return (std::filesystem::path(home && *home ? home : ".") / ".local" / under_local).string();
#endif
}

std::string user_data_folder() {
    const std::string base = user_base_folder("XDG_DATA_HOME", "share");
#ifdef _WIN32
    const char8_t* name = u8"Pelorus Wi-Fi Update";
#else
    const char8_t* name = u8"pelorus-wifi-update";
#endif
    // Joined as char8_t text, so that Windows does not read the bytes in its ANSI code page.
    const std::u8string text = (std::filesystem::path(std::u8string(base.begin(), base.end())) / name).u8string();
    return std::string(text.begin(), text.end());
}
