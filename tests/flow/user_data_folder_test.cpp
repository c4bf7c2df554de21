// What an earlier version kept, merged into the folder this one keeps it in:
// every entry moved once, nothing overwritten, the old folder gone only when
// nothing is left in it. (The Windows folders themselves are tried under
// Wine: tests/windows.)
#include "kept/user_data_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;  // path below the folder → contents

void write(const fs::path& folder, const Files& files) {
    for (const auto& [name, text] : files) {
        fs::create_directories((folder / name).parent_path());
        std::ofstream(folder / name, std::ios::binary) << text;
    }
}

Files read(const fs::path& folder) {
    Files files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        files[fs::relative(it->path(), folder).string()] = text.str();
    }
    return files;
}

class MergeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelorus-merge-XXXXXX";
        root = ::mkdtemp(pattern);
        from = root / "Pelorus Wi-Fi Update";
        to = root / "Pelorus Wi-Fi Firmware Update";
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root, from, to;
};

TEST_F(MergeFolder, EverythingMovesIntoAFolderNotYetMade) {
    const Files old = {{"updates.csv", "row 1\n"}, {"images/abc-wifi-1.4.bin", "image"}, {"logs/2026-12-16.log", "log"}};
    write(from, old);
    merge_folder_into(from, to);
    EXPECT_EQ(read(to), old);
    EXPECT_FALSE(fs::exists(from));
}

TEST_F(MergeFolder, WhatTheNewFolderHoldsStaysAndTheRestJoinsIt) {
    write(from, {{"updates.csv", "old record\n"}, {"images/a.bin", "a"}, {"images/b.bin", "old b"}, {"notes.txt", "n"}});
    write(to, {{"updates.csv", "new record\n"}, {"images/b.bin", "new b"}});
    merge_folder_into(from, to);
    EXPECT_EQ(read(to), (Files{{"updates.csv", "new record\n"},
                               {"images/a.bin", "a"},
                               {"images/b.bin", "new b"},
                               {"notes.txt", "n"}}));
    // Nothing is lost: what could not move stays where it was.
    EXPECT_EQ(read(from), (Files{{"updates.csv", "old record\n"}, {"images/b.bin", "old b"}}));
}

TEST_F(MergeFolder, NoOldFolderIsNothingToDo) {
    merge_folder_into(from, to);
    EXPECT_FALSE(fs::exists(to));
    EXPECT_FALSE(fs::exists(from));
}

}  // namespace
