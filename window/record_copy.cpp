/*
 * Writes the record's text to a read-only file under one of a fixed set of numbered names. The
 * text is fetched before the folder is touched, so a failed reading leaves the older copies alone;
 * then old copies are cleared, a name is picked and the file written.
 */
#include "window/record_copy.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "kept/user_data_folder.h"
#include "link/utf8_path.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCopyNames = 20;

fs::path copyName(const fs::path& folder, int n) {
    const std::string name =
        "учёт прошивок (копия для чтения" + (n == 1 ? std::string() : " " + std::to_string(n)) + ").csv";
    return folder / path_from_utf8(name);
}

// Removes a copy nothing holds; false when it stays (open in a spreadsheet).
bool removeCopy(const fs::path& copy) {
    std::error_code error;
    if (!fs::exists(copy, error)) return true;
    // The write permission make_record_copy took away comes back first, since Windows can refuse
    // to delete a read-only file.
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add, error);
    return fs::remove(copy, error) && !error;
}

}  // namespace

std::string record_copy_folder() { return utf8_from_path(path_from_utf8(user_data_folder()) / "record-copies"); }

std::string make_record_copy(const UpdateRecord& record, std::string& problem, const std::string& folder) {
    const std::string text = record.text_for_reading(problem);
    if (!problem.empty()) return "";
    const fs::path where = path_from_utf8(folder);
    std::error_code error;
    fs::create_directories(where, error);
    // The first name free or freed: older copies go unless still open.
    fs::path chosen;
    // No stop at the first hit: the loop also clears the later names. With 1 held open and 2 and 3
    // removable, both go and 2 is chosen.
    for (int n = 1; n <= kCopyNames; ++n)
        if (removeCopy(copyName(where, n)) && chosen.empty()) chosen = copyName(where, n);
    if (chosen.empty()) {
        problem = "все копии в " + folder + " открыты в других программах";
        return "";
    }
    {
        // The block closes the file before its write permissions are removed.
        std::ofstream out(chosen, std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out.flush()) {
            problem = "не записывается " + utf8_from_path(chosen);
            return "";
        }
    }
    fs::permissions(chosen, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, error);
    return utf8_from_path(chosen);
}
