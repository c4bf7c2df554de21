// The raw capture: bytes land unchanged; the first start empties the file,
// later starts append; a file that cannot be opened or written stops the
// capture with the system's reason.
#include "terminal/raw_capture.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class RawCaptureTest : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/pelorus-capture-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        file = (dir / "diag.txt").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    std::string file;
};

TEST_F(RawCaptureTest, EmptiesTheFileOnceThenAppendsAcrossRestarts) {
    std::ofstream(file) << "left from an earlier run";
    const std::string every_byte = [] {
        std::string s;
        for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
        return s;
    }();

    RawCapture capture;
    ASSERT_TRUE(capture.Start(file));
    EXPECT_TRUE(capture.Start(file));  // already on: nothing changes
    ASSERT_TRUE(capture.Write(every_byte.data(), every_byte.size()));
    EXPECT_EQ(Slurp(file), every_byte) << "nothing buffered, nothing translated";

    capture.Stop();
    EXPECT_TRUE(capture.Write("lost", 4)) << "a stopped capture ignores writes";
    ASSERT_TRUE(capture.Start(file));
    ASSERT_TRUE(capture.Write("\r\nmore", 6));
    EXPECT_EQ(Slurp(file), every_byte + "\r\nmore");

    RawCapture fresh;
    ASSERT_TRUE(fresh.Start(file));
    EXPECT_EQ(Slurp(file), "") << "a new capture starts its file empty";
}

TEST_F(RawCaptureTest, AFileThatCannotBeOpenedLeavesTheCaptureOffWithTheReason) {
    // A folder in the file's place refuses the open, also for root.
    fs::create_directory(file);
    RawCapture capture;
    EXPECT_FALSE(capture.Start(file));
    EXPECT_FALSE(capture.Active());
    EXPECT_EQ(capture.Error(), "Is a directory");
    EXPECT_TRUE(capture.Write("x", 1));

    fs::remove(file);
    ASSERT_TRUE(capture.Start(file));
    EXPECT_TRUE(capture.Error().empty());
}

TEST_F(RawCaptureTest, AFullDiskStopsTheCaptureWithTheReason) {
    RawCapture capture;
    ASSERT_TRUE(capture.Start("/dev/full"));
    EXPECT_FALSE(capture.Write("abc", 3));
    EXPECT_FALSE(capture.Active());
    EXPECT_EQ(capture.Error(), "No space left on device");
}

}  // namespace
