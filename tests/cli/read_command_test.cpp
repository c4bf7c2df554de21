// pelorus-wifi read against the simulated device: the copy named saved into
// the file (nothing on standard output, the message on standard error), the
// module sent back to its firmware; wrong usage refused before the device is
// touched; an empty copy leaves no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli_run.h"
#include "loader/flash_verify.h"
#include "sim/device.h"
#include "temp_file.h"
#include "update/module_readback.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

struct ReadCase {
    const char* name;
    std::vector<std::string> options;  // after --port PORT
    bool holds_image;                  // the second copy holds the image (the first another)
    int status;
    bool saved;  // the file holds the second copy
    std::string err_start;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

const ReadCase kCases[] = {
    {"SecondCopy", {"--copy", "2"}, true, 0, true, "Прошивка модуля сохранена: вторая копия в файле "},
    {"EmptyCopy", {"--copy", "2"}, false, 1, false, "Сохранять нечего: вторая копия прошивки в модуле пуста"},
    {"NoSuchCopy", {"--copy", "3"}, true, 2, false, ""},
    {"NoFile", {"--copy", "2", "--"}, true, 2, false, ""},
};

class ReadCommand : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadCommand, SavesTheCopyNamed) {
    const ReadCase& c = GetParam();
    sim::Device device(sim::Options{});
    device.start();
    const Bytes image = patternImage(20000, 8);
    ASSERT_TRUE(device.writeFlash(0x001000, patternImage(9000, 9)));
    if (c.holds_image) {
        ASSERT_TRUE(device.writeFlash(0x101000, image));
    }
    TempFile place(Bytes{}, "place");
    const fs::path file = fs::path(place.path()).parent_path() / "kept.bin";

    std::vector<std::string> args = {"read", "--port", device.slavePath()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    if (c.options.empty() || c.options.back() != "--") args.push_back(file.string());
    const CliRun run = runCli(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    if (!c.err_start.empty()) {
        EXPECT_TRUE(run.err.starts_with(c.err_start)) << run.err;
    }
    EXPECT_EQ(fs::exists(file), c.saved);
    if (c.saved) {
        Bytes expected = image;
        expected.resize(5 * 4096, 0xFF);
        std::ifstream in(file, std::ios::binary);
        EXPECT_TRUE(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == expected);
        EXPECT_NE(run.err.find(md5_text(md5_of(expected.data(), expected.size()))), std::string::npos) << run.err;
    }
    // Wrong usage never reaches the device; a read ends with the module in its firmware.
    EXPECT_EQ(device.countDeviceCommand("WPRG") == 0, c.status == 2);
    if (c.status != 2) {
        EXPECT_EQ(device.mode(), sim::Mode::Firmware);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReadCommand, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

}  // namespace
