// What the program learns of a file: by its path before an image is read
// (a plain file, and how long), and once open, its size and the offsets
// from its end, which must hold beyond 4 GiB: a huge file chosen by mistake
// is measured and refused, never taken for a small one.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "link/file_offsets.h"
#include "link/utf8_path.h"
#include "temp_file.h"

namespace {

namespace fs = std::filesystem;

TEST(Utf8FileFacts, TellAPlainFileFromAFolderAndFromNothing) {
    const TempFile image(patternImage(5000), "Прошивки/прошивка.bin");
    FileFacts facts;
    ASSERT_TRUE(utf8_file_facts(image.path(), facts));
    EXPECT_TRUE(facts.regular);
    EXPECT_EQ(facts.size, 5000u);

    const std::string folder = fs::path(image.path()).parent_path().string();
    ASSERT_TRUE(utf8_file_facts(folder, facts));
    EXPECT_FALSE(facts.regular) << "a folder named like an image is no image";

    errno = 0;
    EXPECT_FALSE(utf8_file_facts(folder + "/нет.bin", facts));
    EXPECT_EQ(errno, ENOENT) << "the log names the system's reason";
}

TEST(FileOffsets, MeasureAndSeekBeyondFourGibibytes) {
    const TempFile file({}, "huge.bin");
    // Sparse: the folder's file system holds only the last bytes.
    const uint64_t size = (5ull << 30) + 8;
    fs::resize_file(file.path(), size - 4);
    {
        std::ofstream out(file.path(), std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(0, std::ios::end);
        out.write("TAIL", 4);
    }

    std::FILE* huge = utf8_fopen(file.path(), "rb");
    ASSERT_NE(huge, nullptr);
    uint64_t measured = 0;
    EXPECT_TRUE(open_file_size(huge, measured));
    EXPECT_EQ(measured, size);
    ASSERT_TRUE(seek_from_end(huge, 0));
    EXPECT_EQ(file_position(huge), static_cast<int64_t>(size));
    ASSERT_TRUE(seek_from_end(huge, 4));
    EXPECT_EQ(file_position(huge), static_cast<int64_t>(size - 4));
    char tail[4] = {};
    EXPECT_EQ(std::fread(tail, 1, sizeof tail, huge), sizeof tail);
    EXPECT_EQ(std::string(tail, sizeof tail), "TAIL");
    std::fclose(huge);
}

}  // namespace
