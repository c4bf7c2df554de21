// Image files for tests: bytes that look like an image, and a file of given
// bytes in a fresh temporary directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Bytes that look like an image: every value occurs, SLIP's C0 and DB too.
std::vector<uint8_t> patternImage(size_t size, uint32_t seed = 1);

// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::string& path);

// A file in a fresh temporary directory, removed with the object; a name
// with slashes puts it in folders of those names.
class TempFile {
public:
    TempFile(const std::vector<uint8_t>& bytes, const std::string& name);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string dir_;
    std::string path_;
};
