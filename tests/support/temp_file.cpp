/*
 * Supplies tests with repeatable image bytes and with files on disk. Each TempFile owns a
 * directory of its own, which goes with everything in it when the object does.
 */
#include "temp_file.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// The same size and seed give the same bytes, and a longer image begins with the shorter one of
// that seed.
std::vector<uint8_t> patternImage(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

TempFile::TempFile(const std::vector<uint8_t>& bytes, const std::string& name) {
    char dir[] = "/tmp/pelorus-test-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
    dir_ = dir;
    path_ = dir_ + "/" + name;
    // A name may lead through folders of its own ("Прошивки/fw.bin").
    for (auto slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        ::mkdir((dir_ + "/" + name.substr(0, slash)).c_str(), 0700);
    // The stream creates the file but no folders, so those had to exist first: "a/b/fw.bin" needs
    // "a", then "a/b".
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TempFile::~TempFile() {
    // With an error code given, a failed removal is ignored instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
