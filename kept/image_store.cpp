/*
 * Keeps images as files whose names carry the MD5 of their bytes, so the folder is its own index
 * and no list is held beside it. After a successful update the image file is read again and, if
 * its MD5 still matches, written aside, renamed into place and the folder trimmed. Lookup,
 * replacement and trimming share one listing, newest first, that passes over files not named as
 * kept images.
 */
#include "kept/image_store.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "kept/user_data_folder.h"
#include "link/diag.h"
#include "loader/flash_verify.h"
#include "loader/raw_image.h"
#include "link/utf8_path.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMd5TextLength = 32;

// "<32 hex digits>-<name>": a kept image; anything else in the folder (a
// file being written, a user's own) is not one.
bool isKept(const std::string& file_name) {
    // At least 34 characters are needed: 32 digits, the dash and one more, so cutting off the
    // first 33 in stored_images leaves a name. A file being written has a dot in front, which puts
    // a digit where the dash is expected here.
    if (file_name.size() <= kMd5TextLength + 1 || file_name[kMd5TextLength] != '-') return false;
    return std::all_of(file_name.begin(), file_name.begin() + kMd5TextLength,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

struct Entry {
    fs::path path;
    fs::file_time_type when;
    uintmax_t size = 0;
};

std::vector<Entry> entries(const fs::path& folder) {
    std::vector<Entry> out;
    std::error_code error;
    // With error codes nothing is thrown for a bad folder: one that cannot be opened gives an
    // empty list, and an error midway ends the loop with the entries found so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Kept apart from the loop's error, so that trouble with a single file does not end the
        // whole listing.
        std::error_code entry_error;
        if (!it->is_regular_file(entry_error) || !isKept(utf8_from_path(it->path().filename()))) continue;
        const fs::file_time_type when = it->last_write_time(entry_error);
        const uintmax_t size = it->file_size(entry_error);
        if (!entry_error) out.push_back({it->path(), when, size});
    }
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        // Equal times are ordered by path, so the order, and with it what gets dropped, does not
        // depend on how the system lists the folder.
        return a.when != b.when ? a.when > b.when : a.path < b.path;
    });
    return out;
}

}  // namespace

std::string image_store_folder() { return utf8_from_path(path_from_utf8(user_data_folder()) / u8"images"); }

void image_store_keep(std::span<const unsigned char> image, const std::string& image_path, const std::string& folder,
                      size_t kept, uint64_t bytes) {
    const fs::path where = path_from_utf8(folder);
    std::error_code error;
    fs::create_directories(where, error);
    const std::string md5 = md5_text(md5_of(image.data(), image.size()));
    const std::string name = md5 + "-" + utf8_from_path(path_from_utf8(image_path).filename());
    // The same image under another name is kept once, under its last.
    for (const Entry& entry : entries(where))
        if (utf8_from_path(entry.path.filename()).starts_with(md5)) fs::remove(entry.path, error);
    // Written aside and renamed: a window and a command line reading the
    // folder at once never see half an image.
    const fs::path part =
        where / ("." + md5 + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    {
        // The block closes the stream before the rename below; Windows can refuse to rename a file
        // that is still open.
        std::ofstream out(part, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        // Written bytes may sit in the stream's buffer, so a full disk can show only at the flush;
        // testing after write() alone could miss it.
        if (!out.flush()) {
            diag_log(DIAG_WARNING, "the image could not be kept in %s", folder.c_str());
            out.close();
            fs::remove(part, error);
            return;
        }
    }
    fs::rename(part, where / path_from_utf8(name), error);
    if (error) {
        diag_log(DIAG_WARNING, "the image could not be kept in %s: %s", folder.c_str(), error.message().c_str());
        fs::remove(part, error);
        return;
    }
    diag_log(DIAG_NOTICE, "image kept as a base for the next update: %s", utf8_from_path(where / path_from_utf8(name)).c_str());
    size_t count = 0;
    uint64_t total = 0;
    // The total also counts files already dropped, so once the byte bound is passed every older
    // file goes too. With a bound of 32 MiB and sizes of 20, 15 and 1 MiB, the totals are 20, 35
    // and 36: the second and third are removed, though the third would have fitted. The first
    // entry stays even when it alone is over the bound.
    for (const Entry& entry : entries(where)) {
        ++count;
        total += entry.size;
        if (count > 1 && (count > kept || total > bytes)) fs::remove(entry.path, error);
    }
}

std::vector<StoredImage> stored_images(const std::string& folder) {
    std::vector<StoredImage> out;
    for (const Entry& entry : entries(path_from_utf8(folder)))
        out.push_back({utf8_from_path(entry.path), utf8_from_path(entry.path.filename()).substr(kMd5TextLength + 1)});
    return out;
}

std::optional<StoredImage> stored_image_of(const std::string& md5, const std::string& folder) {
    // Only lower-case digits can match, since isKept admits no others; an MD5 in upper case finds
    // nothing.
    if (md5.size() != kMd5TextLength) return std::nullopt;
    for (const StoredImage& kept : stored_images(folder))
        if (utf8_from_path(path_from_utf8(kept.path).filename()).starts_with(md5 + "-")) return kept;
    return std::nullopt;
}

namespace {

// Passes everything on and keeps what the update read of its image.
class ReadKept : public UpdateFrontEnd {
public:
    // Holds a reference only, so the front end passed in must outlive this object.
    explicit ReadKept(UpdateFrontEnd& shown) : shown_(shown) {}
    void showMessage(const std::string& text) override { shown_.showMessage(text); }
    void showFailure(const std::string& text) override { shown_.showFailure(text); }
    LoaderProgress* progress() override { return shown_.progress(); }
    void imageRead(const ImageRead& read) override {
        read_ = read;
        shown_.imageRead(read);
    }
    void ending(RawUpdateResult result) override { shown_.ending(result); }
    const ImageRead& read() const { return read_; }

private:
    UpdateFrontEnd& shown_;
    ImageRead read_;
};

}  // namespace

RawUpdateResult run_raw_update_kept(const std::string& port, const std::string& image_path, UpdateFrontEnd& front_end,
                                    RawUpdateVerify verify) {
    ReadKept kept(front_end);
    // The update talks to the wrapper, which notes the MD5 of the image as it was read; that note
    // is what the file is compared with below.
    const RawUpdateResult result = run_raw_update(port, image_path, kept, verify);
    if (result != RawUpdateResult::Success) return result;
    // The file read again is kept only when it still holds what was written:
    // one replaced meanwhile is not what the module holds.
    const std::optional<RawImage> read = read_raw_image(image_path);
    // An empty MD5 means there is nothing to compare with, so nothing is kept. Whatever happens
    // here, the caller still gets the update's own result.
    if (read && !kept.read().md5.empty() && image_read_of(*read).md5 == kept.read().md5)
        image_store_keep(read->bytes, image_path);
    else
        diag_log(DIAG_WARNING, "the image was not kept: %s no longer holds what was written", image_path.c_str());
    return result;
}
