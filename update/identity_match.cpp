/*
 * Gathers the firmware images this computer has, with a digest for each sector, finds which of
 * them each copy on the module starts with, and words the answer in Russian. Images pass through
 * one shared filter that drops unusable files and repeats. Matching leaves an index into that
 * list, not a pointer, so the texts and the lookup of the held image need the same list in the
 * same order. The digest of a whole copy and the agreement of the two are not worked out here: the
 * texts take them as the caller filled them in.
 */
#include "update/identity_match.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "kept/image_store.h"
#include "link/utf8_path.h"
#include "loader/flash_verify.h"
#include "loader/raw_image.h"
#include "loader/raw_update.h"
#include "texts/russian_plural.h"

namespace {

namespace fs = std::filesystem;

// The cast to unsigned char matters: a UTF-8 byte above 0x7F may be a negative char, which tolower
// must not be given.
bool isBin(const fs::path& path) {
    std::string extension = utf8_from_path(path.extension());
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".bin";
}

// Files that can't be read are skipped without a message. The first image with a given MD5 stays,
// so the order of calls decides which name is shown.
void add(std::vector<KnownImage>& out, const std::string& path, const std::string& name) {
    const std::optional<RawImage> read = read_raw_image(path);
    if (!read || read->bytes.empty() || read->bytes.size() > kRawImageMaxSize) return;
    const Md5Digest md5 = md5_of(read->bytes.data(), read->bytes.size());
    for (const KnownImage& known : out)
        if (known.md5 == md5) return;
    out.push_back({name, path, static_cast<uint32_t>(read->bytes.size()), md5, padded_sector_digests(read->bytes)});
}

std::string offsetText(int copy) { return copy == 0 ? "0x001000" : "0x101000"; }

std::string copyLine(int copy, const CopyIdentity& c, std::span<const KnownImage> known) {
    const std::string head = "Копия " + std::to_string(copy + 1) + " (" + offsetText(copy) + "): ";
    const std::string md5 = c.md5 ? md5_text(*c.md5) : "не получена";
    switch (c.holds) {
    case CopyHolds::Erased: return head + "стёрта, прошивки нет";
    case CopyHolds::Unknown:
        return head + kUnknownFirmware + ", " + russian_count(c.used, kBytesForms) + ", MD5 " + md5;
    case CopyHolds::Image: break;
    }
    // Dereferencing is sound because match_copy sets Image only together with an index.
    const KnownImage& image = known[*c.image];
    if (c.whole) return head + image.name + ", целиком";
    // Can't wrap below zero: an image that is not whole was matched with `used` beyond its padded
    // end. With 108 sectors (442368 bytes) and 450560 used, 8192 are left.
    const uint32_t padded = static_cast<uint32_t>(image.sectors.size()) * kFlashSectorSize;
    return head + image.name + ", не целиком: после образа ещё " + russian_count(c.used - padded, kBytesForms) +
           " (всего " + russian_count(c.used, kBytesForms) + ", MD5 " + md5 + ")";
}

}  // namespace

std::vector<Md5Digest> padded_sector_digests(std::span<const unsigned char> bytes) {
    std::vector<Md5Digest> out;
    for (size_t at = 0; at < bytes.size(); at += kFlashSectorSize) {
        const size_t length = std::min<size_t>(kFlashSectorSize, bytes.size() - at);
        if (length == kFlashSectorSize) {
            out.push_back(md5_of(bytes.data() + at, length));
            continue;
        }
        // An image of 5000 bytes gives two digests: one of 4096 bytes, one of the last 904
        // followed by 3192 bytes of 0xFF.
        std::vector<unsigned char> sector(kFlashSectorSize, 0xFF);
        std::copy_n(bytes.begin() + static_cast<long>(at), length, sector.begin());
        out.push_back(md5_of(sector.data(), sector.size()));
    }
    return out;
}

std::vector<KnownImage> known_images(std::span<const std::string> folders, const std::string& store_folder) {
    std::vector<KnownImage> out;
    for (const std::string& folder : folders) {
        std::vector<fs::path> files;
        std::error_code error;
        // A folder that can't be opened adds nothing, and an error midway keeps the files found so
        // far.
        for (fs::directory_iterator it(path_from_utf8(folder), error), end; !error && it != end; it.increment(error)) {
            std::error_code entry_error;
            if (it->is_regular_file(entry_error) && isBin(it->path())) files.push_back(it->path());
        }
        // Directory order is unspecified; sorting keeps names and match order the same from run to
        // run.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) add(out, utf8_from_path(file), utf8_from_path(file.filename()));
    }
    if (!store_folder.empty())
        for (const StoredImage& kept : stored_images(store_folder)) add(out, kept.path, kept.name);
    return out;
}

CopyIdentity match_copy(const RegionDigests& copy, uint32_t region_length, std::span<const KnownImage> known) {
    CopyIdentity out;
    out.used = used_region_length(copy, region_length);
    if (out.used == 0) {
        out.holds = CopyHolds::Erased;
        return out;
    }
    for (size_t i = 0; i < known.size(); ++i) {
        const std::vector<Md5Digest>& sectors = known[i].sectors;
        // The size test must come first, as std::equal would read past the copy's digests for a
        // longer image.
        if (sectors.size() > copy.sectors.size() ||
            !std::equal(sectors.begin(), sectors.end(), copy.sectors.begin()))
            continue;
        const bool whole = out.used <= sectors.size() * kFlashSectorSize;
        // The first whole match replaces a partial one and then stays. Among partial matches only
        // a strictly longer one takes over, so the earlier wins a tie.
        if (whole && !out.whole) {
            out.image = i;
            out.whole = true;
        } else if (!out.whole && (!out.image || sectors.size() > known[*out.image].sectors.size())) {
            out.image = i;
        }
    }
    if (out.image) out.holds = CopyHolds::Image;
    return out;
}

// The pointer leads into `known` and lasts only as long as that list is unchanged. A copy that is
// not whole counts too.
const KnownImage* ModuleIdentity::held() const {
    const CopyIdentity& first = copies[0];
    const CopyIdentity& second = copies[1];
    if (first.image && second.image) return *first.image == *second.image ? &known[*first.image] : nullptr;
    if (first.image) return &known[*first.image];
    if (second.image) return &known[*second.image];
    return nullptr;
}

std::vector<std::string> identity_lines(const ModuleIdentity& identity) {
    std::vector<std::string> lines;
    for (int copy = 0; copy < 2; ++copy) lines.push_back(copyLine(copy, identity.copies[copy], identity.known));
    lines.push_back(identity.agree ? kCopiesAgree : kCopiesDiffer);
    return lines;
}

std::string identity_text(const ModuleIdentity& identity) {
    std::string text;
    for (const std::string& line : identity_lines(identity)) text += (text.empty() ? "" : "\n") + line;
    return text;
}
