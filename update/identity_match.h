// What a copy on the module holds, told from the sector digests the module
// sent (loader/sector_programs.h) and the images this computer has: each
// .bin file of the folders named, then those the tool kept (image_store.h).
// No port: the digests decide, no byte of the copy is read.
//
// A copy holds an image when the image's sectors (the last padded with
// 0xFF, as the loader leaves a sector it wrote only in part) equal the
// copy's first sectors. It holds it whole when nothing after them is
// written (every later sector erased): an image whose own tail is 0xFF
// counts as whole, since the copy then ends before the image's padded end.
// A copy that holds more after the image (a longer firmware's tail that the
// image's write did not erase) still starts with, and boots, that image:
// it is named, not whole, with the bytes after it told.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "loader/erased_sectors.h"
#include "loader/sector_programs.h"

struct KnownImage {
    std::string name;  // the file's name (a kept image's as it was)
    std::string path;  // UTF-8
    uint32_t size = 0;
    Md5Digest md5{};
    std::vector<Md5Digest> sectors;  // each 4 KiB, the last padded with 0xFF
};

// The digests of `bytes` sector by sector, the last sector padded with 0xFF.
std::vector<Md5Digest> padded_sector_digests(std::span<const unsigned char> bytes);

// The .bin files (any case) of each folder by name, then the kept images,
// newest first; empty ones and ones larger than a copy left out, each image
// (by MD5) once, under the name it has first.
std::vector<KnownImage> known_images(std::span<const std::string> folders, const std::string& store_folder);

enum class CopyHolds { Erased, Image, Unknown };

struct CopyIdentity {
    CopyHolds holds = CopyHolds::Unknown;
    uint32_t used = 0;            // to the end of the last sector not erased
    std::optional<size_t> image;  // the known image it starts with
    bool whole = false;           // nothing written after the image
    std::optional<Md5Digest> md5;  // of the `used` bytes, when the module sent it
};

// `region_length`: the bytes the digests cover. Whole matches first (the
// first of them in the images' order), else the longest image it starts with.
CopyIdentity match_copy(const RegionDigests& copy, uint32_t region_length, std::span<const KnownImage> known);

struct ModuleIdentity {
    std::vector<KnownImage> known;
    std::array<CopyIdentity, 2> copies;
    bool agree = false;  // both copies hold the same bytes
    // The known image the module holds: one both copies start with, else
    // the one of a copy whose other copy holds no known image; none when
    // the copies hold two different known images or none.
    const KnownImage* held() const;
};

// The answer, one line a copy and one on their agreement, as a technician
// and a script read it:
//   "Копия 1 (0x001000): wifi-1.5.bin, целиком"
//   "Копия 1 (0x001000): wifi-1.4.bin, не целиком: после образа ещё 8192 байта (всего 450560 байт, MD5 …)"
//   "Копия 2 (0x101000): неизвестная прошивка, 434176 байт, MD5 …"
//   "Копия 2 (0x101000): стёрта, прошивки нет"
//   "Копии одинаковые" / "Копии различаются"
std::vector<std::string> identity_lines(const ModuleIdentity& identity);
std::string identity_text(const ModuleIdentity& identity);  // the lines, one a line

inline constexpr const char* kUnknownFirmware = "неизвестная прошивка";
inline constexpr const char* kCopiesAgree = "Копии одинаковые";
inline constexpr const char* kCopiesDiffer = "Копии различаются";
