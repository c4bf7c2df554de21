/*
 * Merges one folder into another by renaming entries, descending only where both sides hold a
 * folder of the same name.
 */
#include "kept/user_data_folder.h"

#include <system_error>
#include <vector>

namespace fs = std::filesystem;

void merge_folder_into(const fs::path& from, const fs::path& to) {
    std::error_code error;
    if (!fs::is_directory(from, error)) return;
    fs::create_directories(to, error);
    // Listed in full before anything moves, since the renames below change the folder being read.
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(from, error)) entries.push_back(entry.path());
    for (const fs::path& entry : entries) {
        const fs::path target = to / entry.filename();
        std::error_code ignored;
        // symlink_status does not follow links, so even a dangling link counts as a name already
        // taken.
        if (!fs::exists(fs::symlink_status(target, ignored)))
            fs::rename(entry, target, ignored);
        else if (fs::is_directory(entry, ignored) && fs::is_directory(target, ignored))
            merge_folder_into(entry, target);
    }
    // Only when nothing was left behind.
    fs::remove(from, error);
}
