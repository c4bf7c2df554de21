// The main of the test programs whose flows keep files in the user's data
// folder (the record of updates, the images written before): each test gets
// an empty folder of its own as XDG_DATA_HOME, removed after it, so no test
// writes into the real home and one test's kept image is no other's base.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

class DataHomePerTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("pelorus-data-" + std::to_string(::getpid()) + "-" + std::to_string(++count_));
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
        std::filesystem::create_directories(folder_, error);
        ::setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    }
    void OnTestEnd(const testing::TestInfo&) override {
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }

    std::filesystem::path folder_;
    int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new DataHomePerTest);
    return RUN_ALL_TESTS();
}
