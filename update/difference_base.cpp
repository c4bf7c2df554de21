/*
 * Gathers possible bases for a difference update and picks the one that best fits what the
 * module's second copy holds. base_candidates loads whole files into memory in order of
 * preference, and choose_base compares their sectors with the digests read from the module. The
 * order matters after loading too, as choose_base settles ties by position. A file that cannot
 * serve is logged and passed over, so the update can go on without a base.
 */
#include "update/difference_base.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "kept/image_store.h"
#include "link/diag.h"
#include "loader/flash_verify.h"
#include "loader/raw_image.h"
#include "loader/raw_update.h"
#include "link/utf8_path.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSector = 4096;

// A failed comparison, such as a path that does not exist, counts as two different places.
bool samePlace(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::equivalent(a, b, error);
}

void add(std::vector<BaseCandidate>& out, const fs::path& path, const std::string& name) {
    const std::string utf8 = utf8_from_path(path);
    const std::optional<RawImage> read = read_raw_image(utf8);
    if (!read || read->bytes.empty() || read->bytes.size() > kRawImageMaxSize) {
        diag_log(DIAG_NOTICE, "difference base %s not taken: not a readable image of one copy's size", utf8.c_str());
        return;
    }
    out.push_back({name, utf8, read->bytes});
}

}  // namespace

std::vector<BaseCandidate> base_candidates(const std::string& image_path, const std::string& base_path,
                                           const std::string& store_folder) {
    std::vector<BaseCandidate> out;
    const fs::path image = path_from_utf8(image_path);
    // The named base goes in first: run_fast_update looks at candidates[0] to tell whether it
    // could be read.
    if (!base_path.empty()) add(out, path_from_utf8(base_path), utf8_from_path(path_from_utf8(base_path).filename()));
    std::error_code error;
    std::vector<fs::path> beside;
    // A bare file name has no parent path, so the current folder is searched.
    const fs::path folder = image.has_parent_path() ? image.parent_path() : fs::path(".");
    // With the error code, a folder that cannot be listed ends the loop instead of throwing.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        std::string extension = utf8_from_path(path.extension());
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        if (extension != ".bin" || !it->is_regular_file(error) || samePlace(path, image)) continue;
        if (!base_path.empty() && samePlace(path, path_from_utf8(base_path))) continue;
        beside.push_back(path);
    }
    // Directory order is unspecified; sorting makes the choice between equal matches repeatable.
    std::sort(beside.begin(), beside.end());
    for (const fs::path& path : beside) add(out, path, utf8_from_path(path.filename()));
    for (const StoredImage& kept : stored_images(store_folder)) add(out, path_from_utf8(kept.path), kept.name);
    return out;
}

std::optional<size_t> choose_base(const std::vector<BaseCandidate>& candidates,
                                  std::span<const Md5Digest> second_copy_sectors, uint32_t image_size) {
    std::optional<size_t> chosen;
    size_t chosen_sectors = 0;
    for (size_t c = 0; c < candidates.size(); ++c) {
        const std::vector<unsigned char>& base = candidates[c].bytes;
        const auto length = static_cast<uint32_t>(base.size());
        // Sector i is decided when the hasher's digest covers exactly the base's bytes of it.
        size_t decided = 0;
        std::optional<size_t> differs;
        for (size_t i = 0; i < second_copy_sectors.size() && !differs; ++i) {
            const uint32_t from = static_cast<uint32_t>(i) * kSector;
            const uint32_t to = std::min(from + kSector, image_size);
            // Stops where the digest covers other bytes than the base has. With an image of 10000
            // bytes, a base of 9000 is decided on sectors 0 and 1, as digest 2 covers only 8192 to
            // 10000; a base of 10000 is decided on that short sector too. It also keeps the read
            // below inside the base.
            if (from >= length || (to < from + kSector && length != image_size) || to > length) break;
            if (md5_of(base.data() + from, to - from) != second_copy_sectors[i]) differs = i;
            else ++decided;
        }
        if (differs) {
            diag_log(DIAG_NOTICE, "difference base %s not taken: its sector %d differs from the second copy",
                     candidates[c].path.c_str(), static_cast<int>(*differs));
        } else if (decided == 0) {
            // Strictly more sectors are needed to displace an earlier candidate.
            diag_log(DIAG_NOTICE, "difference base %s not taken: no whole sector to match", candidates[c].path.c_str());
        } else if (!chosen || decided > chosen_sectors) {
            if (chosen)
                diag_log(DIAG_NOTICE, "difference base %s not taken: %s matches more sectors",
                         candidates[*chosen].path.c_str(), candidates[c].path.c_str());
            chosen = c;
            chosen_sectors = decided;
        } else {
            diag_log(DIAG_NOTICE, "difference base %s not taken: %s matches as many sectors or more",
                     candidates[c].path.c_str(), candidates[*chosen].path.c_str());
        }
    }
    return chosen;
}
