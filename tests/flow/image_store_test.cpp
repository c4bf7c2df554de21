// The store of images written before: kept under their names,
// each image once, the newest first, bounded by count and by bytes.
#include "kept/image_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "stdout_capture.h"
#include "temp_file.h"

namespace {

std::vector<unsigned char> image(size_t size, uint32_t seed) {
    const std::vector<uint8_t> bytes = patternImage(size, seed);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> out;
    for (const StoredImage& kept : stored_images(folder)) out.push_back(kept.name);
    return out;
}

TEST(ImageStore, LivesInTheUsersDataFolder) {
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr) << "the tests' main gives each test a data folder of its own";
    EXPECT_EQ(image_store_folder(), std::string(data) + "/pelorus-wifi-update/images");
}

TEST(ImageStore, KeepsTheNewestWithinItsBound) {
    const std::string folder = image_store_folder();
    StdoutCapture quiet;
    // One more than the count allows: the oldest goes.
    for (uint32_t i = 0; i <= kImageStoreKept; ++i)
        image_store_keep(image(1000, i), "/releases/wifi-" + std::to_string(i) + ".bin", folder);
    std::vector<std::string> expected;
    for (uint32_t i = kImageStoreKept; i >= 1; --i) expected.push_back("wifi-" + std::to_string(i) + ".bin");
    EXPECT_EQ(names(folder), expected);

    // An image kept again, under a new name, is kept once and is the newest.
    image_store_keep(image(1000, 3), "/elsewhere/renamed.bin", folder);
    const std::vector<std::string> after = names(folder);
    ASSERT_EQ(after.size(), kImageStoreKept);
    EXPECT_EQ(after[0], "renamed.bin");
    EXPECT_EQ(std::count(after.begin(), after.end(), "wifi-3.bin"), 0);

    // The bytes' bound: 2500 bytes hold two images of 1000, not three; the
    // newest is kept even when it alone is larger.
    const std::string small = folder + "-small";
    for (uint32_t i = 0; i < 3; ++i) image_store_keep(image(1000, i), "a" + std::to_string(i) + ".bin", small, 16, 2500);
    EXPECT_EQ(names(small), (std::vector<std::string>{"a2.bin", "a1.bin"}));
    image_store_keep(image(3000, 9), "big.bin", small, 16, 2500);
    EXPECT_EQ(names(small), std::vector<std::string>{"big.bin"});
    // What the store's file holds is the image itself.
    const std::vector<unsigned char> big = image(3000, 9);
    EXPECT_EQ(read_file(stored_images(small)[0].path), std::string(big.begin(), big.end()));
}

}  // namespace
