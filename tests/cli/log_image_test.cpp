// The header of a --log file names the image the command wrote (or checked),
// with the size and MD5 of the bytes it read, in every way: the normal
// update, the fast one that sends a difference from a base found beside the
// image or among the stored ones, one that finds the image there already, a
// package (its region), the check alone. The files read as candidates for a
// base are never named there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli_run.h"
#include "loader/flash_verify.h"
#include "rom_image.h"
#include "sim/device.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string md5Text(const Bytes& bytes) { return md5_text(md5_of(bytes.data(), bytes.size())); }

std::string imageLine(const std::string& name, const Bytes& bytes, const std::string& bytes_word) {
    return "# Образ: " + name + ", " + std::to_string(bytes.size()) + " " + bytes_word + ", MD5 " + md5Text(bytes) +
           "\r\n";
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(LogHeader, NamesTheImageWrittenInEveryWay) {
    // A release and the next one, a few bytes apart: with the old one on the
    // module and beside the new, the new goes as a difference from it.
    const Bytes older = imagePattern(20002);
    Bytes newer = older;
    for (size_t at : {100u, 9000u, 20000u}) newer[at] ^= 0x5A;
    ImageFile next(newer, "release/wifi-1.5.bin");
    const std::string beside = std::filesystem::path(next.path()).parent_path().string() + "/wifi-1.4.bin";
    writeFile(beside, older);
    const Bytes package = romImage(Bytes(64, 0x11), imagePattern(2 * 262 + 10));
    ImageFile rom(package, "pack.rom");
    const Bytes region(package.begin() + 64, package.end());

    sim::Device device{sim::Options{}};
    device.start();
    ASSERT_TRUE(device.writeFlash(0x001000, older));
    ASSERT_TRUE(device.writeFlash(0x101000, older));
    const std::string port = device.slavePath();
    CliSetup setup;
    setup.keep_log = true;
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string image_line;
        std::string also_in_err;  // what shows that way was taken
    } cases[] = {
        {"difference", {"flash", "--fast", "--port", port, next.path()}, imageLine("wifi-1.5.bin", newer, "байта"),
         "Разность от wifi-1.4.bin"},
        {"nothing to write", {"flash", "--fast", "--port", port, next.path()}, imageLine("wifi-1.5.bin", newer, "байта"),
         "Модуль уже хранил этот образ"},
        {"normal", {"flash", "--port", port, next.path()}, imageLine("wifi-1.5.bin", newer, "байта"), ""},
        {"check alone", {"verify", "--port", port, next.path()}, imageLine("wifi-1.5.bin", newer, "байта"), ""},
        {"package", {"flash", "--port", port, rom.path()}, imageLine("pack.rom", region, "байт"), ""},
    };
    for (const auto& c : cases) {
        const CliRun run = runCli(c.args, setup);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.also_in_err), std::string::npos) << c.name << ": " << run.err;
        EXPECT_NE(run.log_header.find(c.image_line), std::string::npos) << c.name << ": " << run.log_header;
        EXPECT_EQ(run.log_header.find("wifi-1.4.bin"), std::string::npos) << c.name << ": " << run.log_header;
    }
    std::filesystem::remove(beside);
}

}  // namespace
