#include "temp_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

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
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TempFile::~TempFile() {
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
}
