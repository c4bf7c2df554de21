#include "kept/user_data_folder.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include "link/utf8_path.h"
#endif

namespace fs = std::filesystem;

namespace {

fs::path utf8Path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

}  // namespace

std::string user_base_folder([[maybe_unused]] const char* variable, [[maybe_unused]] const char* under_local) {
#ifdef _WIN32
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
    return local && *local ? utf8_from_wide(local) : ".";
#else
    const char* set = std::getenv(variable);
    if (set && *set) return set;
    const char* home = std::getenv("HOME");
    return (fs::path(home && *home ? home : ".") / ".local" / under_local).string();
#endif
}

std::string user_data_folder() {
    const std::string base = user_base_folder("XDG_DATA_HOME", "share");
#ifdef _WIN32
    // The product's one name, as in Program Files and the Start menu.
    const char8_t* name = u8"Pelorus Wi-Fi Firmware Update";
#else
    const char8_t* name = u8"pelorus-wifi-update";
#endif
    const std::u8string text = (utf8Path(base) / name).u8string();
    return std::string(text.begin(), text.end());
}

void merge_folder_into(const fs::path& from, const fs::path& to) {
    std::error_code error;
    if (!fs::is_directory(from, error)) return;
    fs::create_directories(to, error);
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(from, error)) entries.push_back(entry.path());
    for (const fs::path& entry : entries) {
        const fs::path target = to / entry.filename();
        std::error_code ignored;
        if (!fs::exists(fs::symlink_status(target, ignored)))
            fs::rename(entry, target, ignored);
        else if (fs::is_directory(entry, ignored) && fs::is_directory(target, ignored))
            merge_folder_into(entry, target);
    }
    // Only when nothing was left behind.
    fs::remove(from, error);
}

void move_earlier_user_data() {
#ifdef _WIN32
    const fs::path base = utf8Path(user_base_folder("", ""));
    const fs::path data = utf8Path(user_data_folder());
    merge_folder_into(base / u8"Pelorus Wi-Fi Update", data);
    const fs::path old_logs = base / u8"Pelorus" / u8"pelorus-wifi-update";
    merge_folder_into(old_logs / u8"logs", data / u8"logs");
    std::error_code error;
    fs::remove(old_logs, error);
    fs::remove(base / u8"Pelorus", error);
#endif
}
