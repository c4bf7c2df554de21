// A .rom file of any content (its length field anywhere) through the
// packaged upload's reading and cutting, with a device that answers
// "ASK106" to every frame at once. The file is an in-memory file, opened by
// its /proc path as the upload opens any file.
//
// Properties: a length field that leaves no whole block or reaches before
// the file's start is refused with nothing sent; otherwise "PROG" goes
// first, every block frame unescapes to its bytes, the blocks join up to the
// file's block region from its start (the length field at most), and the
// progress never passes its maximum.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "update/packaged_upload.h"
#include "fuzz_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The far side: takes every frame and acknowledges it at once.
class AnsweringDevice : public PackagedLink {
public:
    std::vector<Bytes> frames;
    bool open_ = false;

    bool isOpen() override { return open_; }
    void close() override { open_ = false; }
    void setBaudrate(int) override {}
    bool open() override { return open_ = true; }
    void purgeReadWrite() override {}
    bool sendWait(const uint8_t* data, size_t count, const std::string& expected, int) override {
        FUZZ_CHECK(open_);
        frames.emplace_back(data, data + count);
        return expected.empty() || std::string(kPackagedAck).find(expected) == std::string::npos;
    }
    void pause(int) override {}
    std::string portName() override { return "fuzz"; }
};

class Progress : public LoaderProgress {
public:
    int maximum = -2;
    int position = -1;
    void setMaximum(int value) override { maximum = value; }
    void setPosition(int value) override {
        FUZZ_CHECK(value > position && value <= maximum);
        position = value;
    }
    void step() override {}
    void pump() override {}
};

class FrontEnd : public UpdateFrontEnd {
public:
    Progress bar;
    std::vector<std::string> messages;
    void showMessage(const std::string& text) override { messages.push_back(text); }
    LoaderProgress* progress() override { return &bar; }
};

// The bytes of a block frame: END only at its end, every escape known.
Bytes unescapeFrame(const Bytes& frame) {
    FUZZ_CHECK(!frame.empty() && frame.back() == 0xC0);
    Bytes out;
    for (size_t i = 0; i + 1 < frame.size(); ++i) {
        FUZZ_CHECK(frame[i] != 0xC0);
        if (frame[i] != 0xDB) {
            out.push_back(frame[i]);
            continue;
        }
        FUZZ_CHECK(i + 2 < frame.size());
        ++i;
        FUZZ_CHECK(frame[i] == 0xDC || frame[i] == 0xDD);
        out.push_back(frame[i] == 0xDC ? 0xC0 : 0xDB);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int file = ::memfd_create("rom", MFD_CLOEXEC);
    if (file < 0) return 0;
    if (size > 0 && ::write(file, data, size) != static_cast<ssize_t>(size)) {
        ::close(file);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(file);

    AnsweringDevice device;
    FrontEnd front_end;
    const int code = UploadPackagedImage(device, front_end, path);
    ::close(file);

    const uint64_t length =
        size >= 4 ? uint64_t(data[size - 4]) | uint64_t(data[size - 3]) << 8 | uint64_t(data[size - 2]) << 16 |
                        uint64_t(data[size - 1]) << 24
                  : 0;
    if (size < 4 || length < kRomBlockSize + 4 || length > size || length > kRomRegionMax) {
        FUZZ_CHECK(code == kPackagedBadLength);
        FUZZ_CHECK(device.frames.empty());
        FUZZ_CHECK(front_end.messages.size() == 1);
        return 0;
    }
    FUZZ_CHECK(code == kPackagedSent);
    FUZZ_CHECK(front_end.messages.empty());
    FUZZ_CHECK(device.frames.size() >= 2);
    FUZZ_CHECK(device.frames[0] == (Bytes{'P', 'R', 'O', 'G', 0xC0}));

    const uint8_t* region = data + size - length;
    const uint64_t payload = length - 4;
    Bytes sent;
    for (size_t i = 1; i < device.frames.size(); ++i) {
        const Bytes block = unescapeFrame(device.frames[i]);
        // Whole blocks, then at most one shorter one.
        FUZZ_CHECK(block.size() == kRomBlockSize || i + 1 == device.frames.size());
        FUZZ_CHECK(!block.empty());
        sent.insert(sent.end(), block.begin(), block.end());
    }
    FUZZ_CHECK(sent.size() >= payload && sent.size() <= length);
    FUZZ_CHECK(std::equal(sent.begin(), sent.end(), region));
    FUZZ_CHECK(front_end.bar.maximum == static_cast<int>(payload / kRomBlockSize) - 1);
    FUZZ_CHECK(front_end.bar.position == front_end.bar.maximum);
    return 0;
}
