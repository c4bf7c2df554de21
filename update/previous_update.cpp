/*
 * Finds the image a device ran before its present one and writes it back through the fast update.
 * choose_previous_image narrows step by step: the module says what it holds, previous_release
 * searches the record's rows for an earlier image, and the image store must still have that file.
 * Its result is handed to run_previous_update, which works from a temporary copy in an
 * AsideFolder. MD5 text ties the three sources together, while names serve for messages and for
 * naming the copy.
 */
#include "update/previous_update.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "kept/update_record.h"
#include "link/diag.h"
#include "link/utf8_path.h"
#include "loader/flash_verify.h"
#include "loader/raw_image.h"
#include "update/fast_update.h"
#include "update/module_identity.h"

namespace {

namespace fs = std::filesystem;

bool isBinName(const std::string& name) {
    if (name.size() < 4) return false;
    std::string end = name.substr(name.size() - 4);
    // tolower is undefined for negative values, and a char may be negative for bytes outside
    // ASCII, hence the cast through unsigned char.
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".bin";
}

// A successful update of a raw image to this device, with what it wrote.
bool counts(const ReadRow& row, const std::string& serial) {
    // The record holds words, so outcome and way are compared with the texts of the enum values.
    // The MD5 must have its full 32 digits because it is both what rows are compared by and the
    // key for finding the kept file.
    return row.serial == serial && row.outcome == update_outcome_text(UpdateOutcome::Success) &&
           row.way != update_way_text(UpdateWay::Package) && isBinName(row.image) && row.md5.size() == 32;
}

// A folder of its own beside the system's temporary files, removed with the object.
class AsideFolder {
public:
    // Errors are not reported here: if the folder could not be made, the later copy into it fails
    // and is logged.
    AsideFolder() {
        std::error_code error;
        path_ = fs::temp_directory_path(error) /
                ("pelorus-previous-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(path_, error);
    }
    ~AsideFolder() {
        std::error_code error;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        fs::remove_all(path_, error);
    }
    // A copy would share the path, and the first of the two destroyed would delete the folder
    // under the other.
    AsideFolder(const AsideFolder&) = delete;
    AsideFolder& operator=(const AsideFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

std::string previous_not_kept_message(const std::string& name, const std::string& md5) {
    return "Прежнюю прошивку не вернуть: образа " + name + " (MD5 " + md5 +
           ") больше нет среди образов, сохранённых программой";
}

PreviousFound previous_release(const std::vector<ReadRow>& rows, const std::string& serial,
                               const std::string& held_md5, ReadRow& previous) {
    // Both scans run from the newest row to the oldest, and rend means no match. The first finds
    // the latest counted update to the held image; rows newer than that are passed over.
    auto held = rows.rend();
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (counts(*row, serial) && row->md5 == held_md5) {
            held = row;
            break;
        }
    if (held == rows.rend()) return PreviousFound::HeldUnknown;
    // In reverse order held + 1 is the next older row. With updates A, B, B and B held, the newest
    // B matches, the older B is skipped for its equal MD5, and A is found. With A, B and A held,
    // nothing is older, so the answer is NoEarlier. previous is written only on Found.
    for (auto row = held + 1; row != rows.rend(); ++row)
        if (counts(*row, serial) && row->md5 != held_md5) {
            previous = *row;
            return PreviousFound::Found;
        }
    return PreviousFound::NoEarlier;
}

std::optional<PreviousImage> choose_previous_image(const std::string& port, const std::string& serial,
                                                   const std::string& record_path, UpdateFrontEnd& front_end,
                                                   const std::string& store_folder) {
    // Checked before the module is asked anything, as no row could be matched to this device
    // without a serial number.
    if (serial.empty()) {
        front_end.showFailure(kPreviousNoSerial);
        return std::nullopt;
    }
    ModuleIdentity identity;
    if (run_identify(port, {}, front_end, identity, IdentifyDigests::NotAsked, store_folder) !=
        IdentifyResult::Answered)
        return std::nullopt;
    const KnownImage* held = identity.held();
    // No single held image although both copies were recognised: this gets its own message, so it
    // must come before the general test below.
    if (!held && identity.copies[0].image && identity.copies[1].image) {
        front_end.showFailure(kPreviousCopiesDiffer);
        return std::nullopt;
    }
    if (!held) {
        diag_log(DIAG_WARNING, "the module holds no kept image");
        front_end.showFailure(kPreviousHeldUnknown);
        return std::nullopt;
    }
    std::string problem;
    const std::string text = UpdateRecord(record_path).text_for_reading(problem);
    // A reading problem is only logged, and the search goes on with the text returned. If the held
    // image is not in it, the user sees the HeldUnknown message.
    if (!problem.empty()) diag_log(DIAG_WARNING, "the record could not be read: %s", problem.c_str());
    ReadRow previous;
    switch (previous_release(read_record_rows(text), serial, md5_text(held->md5), previous)) {
    case PreviousFound::Found: break;
    case PreviousFound::HeldUnknown:
        diag_log(DIAG_WARNING, "the record has no successful update of %s (MD5 %s) for serial %s", held->name.c_str(),
                 md5_text(held->md5).c_str(), serial.c_str());
        front_end.showFailure(kPreviousHeldUnknown);
        return std::nullopt;
    case PreviousFound::NoEarlier: front_end.showFailure(kPreviousNoEarlier); return std::nullopt;
    }
    // The row proves only that the update took place; the file is looked up by MD5 because it may
    // have been dropped from the store since.
    const std::optional<StoredImage> kept = stored_image_of(previous.md5, store_folder);
    if (!kept) {
        front_end.showFailure(previous_not_kept_message(previous.image, previous.md5));
        return std::nullopt;
    }
    diag_log(DIAG_NOTICE, "back from %s to %s (MD5 %s), updated %s", held->name.c_str(), previous.image.c_str(),
             previous.md5.c_str(), previous.time.c_str());
    return PreviousImage{previous.image, previous.md5, kept->path};
}

RawUpdateResult run_previous_update(const std::string& port, const PreviousImage& image, UpdateFrontEnd& front_end) {
    // The kept file's name carries its MD5: the update reads a copy under
    // the image's own name (a name with a folder in it is cut to its last part).
    AsideFolder aside;
    std::string name = utf8_from_path(path_from_utf8(image.name).filename());
    // filename() is empty for an empty name or one ending in a separator, and the copy needs some
    // name.
    if (name.empty()) name = "previous.bin";
    const fs::path copy = aside.path() / path_from_utf8(name);
    std::error_code error;
    fs::copy_file(path_from_utf8(image.path), copy, fs::copy_options::overwrite_existing, error);
    if (error) diag_log(DIAG_ERROR, "the kept image could not be copied: %s", error.message().c_str());
    fast_update_set_base("");
    return run_fast_update(port, utf8_from_path(copy), front_end);
}
