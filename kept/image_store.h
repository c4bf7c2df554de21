// The images this tool has written to a module: the bases the next update's
// difference is made from (difference_base.h), so that a technician's next
// release goes over the line as its difference even without the last one's
// file at hand, what identifying a module names its copies by, and where
// going back to the last release finds it.
//
// A folder "images" in the user's data folder (user_data_folder.h), shared
// by the window and the command line. The image of every successful update
// is kept, with its copies checked on the module or not: nothing trusts a
// kept image as what a module holds, the module's sector digests decide
// that each time one is used. Each file is named
// "<MD5>-<the image's file name>", so one image is kept once, under the
// name it last had; the newest 16 images and at most 32 MiB are kept, the
// oldest (by the time they were last kept) dropped. Deleting the folder
// clears it. Failures to keep go to the log only: the update itself
// succeeded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "loader/raw_update.h"

inline constexpr size_t kImageStoreKept = 16;
inline constexpr uint64_t kImageStoreBytes = 32ull << 20;

std::string image_store_folder();

// Keeps `image` (the file `image_path` held) as the newest, then drops the
// oldest beyond the bound; the newest is kept whatever its size.
void image_store_keep(std::span<const unsigned char> image, const std::string& image_path,
                      const std::string& folder = image_store_folder(), size_t kept = kImageStoreKept,
                      uint64_t bytes = kImageStoreBytes);

struct StoredImage {
    std::string path;  // UTF-8
    std::string name;  // the image's file name when it was kept
};
// Newest first.
std::vector<StoredImage> stored_images(const std::string& folder = image_store_folder());
// The kept image of this MD5 (32 lower-case hexadecimal digits), if any.
std::optional<StoredImage> stored_image_of(const std::string& md5, const std::string& folder = image_store_folder());

// The normal update (loader/raw_update.h); its image is kept when it
// succeeded, checked or not.
RawUpdateResult run_raw_update_kept(const std::string& port, const std::string& image_path, UpdateFrontEnd& front_end,
                                    RawUpdateVerify verify);
