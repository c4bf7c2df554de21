/*
 * Loads a whole shortcut into memory and walks it once from front to back. readShellLink keeps one
 * running offset, and the header's flags tell it which parts to expect. A part whose content is
 * not wanted is still stepped over, because the next one begins where it ends. Reader turns
 * offsets into numbers and text.
 */
#include "shell_link.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// The header's flags: which parts follow it.
constexpr uint32_t kHasIdList = 0x1, kHasLinkInfo = 0x2, kHasName = 0x4, kHasRelativePath = 0x8,
                   kHasWorkingDir = 0x10, kHasArguments = 0x20, kIsUnicode = 0x80;
constexpr size_t kHeaderSize = 0x4C;

class Reader {
public:
    explicit Reader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    // u16 and u32 index the bytes unchecked, so a caller asks this first.
    bool has(size_t at, size_t n) const { return at + n <= bytes_.size(); }
    uint32_t u16(size_t at) const { return bytes_[at] | bytes_[at + 1] << 8; }
    uint32_t u32(size_t at) const { return u16(at) | u16(at + 2) << 16; }
    std::string cString(size_t at) const {
        std::string s;
        while (at < bytes_.size() && bytes_[at]) s += static_cast<char>(bytes_[at++]);
        return s;
    }
    // A UTF-16 text of n units as UTF-8, without the terminating zero that
    // some writers count in.
    std::string utf16(size_t at, size_t n) const {
        std::string s;
        for (size_t i = 0; i < n; ++i) {
            uint32_t c = u16(at + 2 * i);
            // A surrogate pair is one character, and ++i consumes its second unit: D83D DE00 gives
            // 0x10000 + 0xF400 + 0x200 = 0x1F600.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) c = 0x10000 + ((c - 0xD800) << 10) + (u16(at + 2 * ++i) - 0xDC00);
            if (c == 0) break;
            if (c < 0x80) {
                s += static_cast<char>(c);
            } else if (c < 0x800) {
                // Two bytes, the upper bits first: 0x416 becomes D0 96.
                s += static_cast<char>(0xC0 | c >> 6);
                s += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                s += static_cast<char>(0xE0 | c >> 12);
                s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
                s += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                s += static_cast<char>(0xF0 | c >> 18);
                s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
                s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
                s += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return s;
    }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace

std::optional<ShellLink> readShellLink(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const Reader r(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    // The header begins with its own size; an empty or short file stops at has, before u32 reads.
    if (!r.has(0, kHeaderSize) || r.u32(0) != kHeaderSize) return std::nullopt;
    const uint32_t flags = r.u32(0x14);
    size_t at = kHeaderSize;
    ShellLink link;
    if (flags & kHasIdList) {
        if (!r.has(at, 2)) return std::nullopt;
        // The list's count leaves out its own two bytes: a count of 5 moves on by 7.
        at += 2 + r.u16(at);
    }
    if (flags & kHasLinkInfo) {
        if (!r.has(at, 0x1C)) return std::nullopt;
        const uint32_t size = r.u32(at);
        // Its local path, when the target is on a local volume.
        if (r.u32(at + 8) & 1) link.target = r.cString(at + r.u32(at + 0x10));
        // Unlike the list's count, this size is taken from the part's start, so nothing is added.
        at += size;
    }
    const size_t unit = flags & kIsUnicode ? 2 : 1;
    // In the order the texts are stored; a null entry is skipped over, not kept.
    std::string* texts[] = {nullptr, nullptr, &link.working_dir, &link.arguments};
    const uint32_t bits[] = {kHasName, kHasRelativePath, kHasWorkingDir, kHasArguments};
    for (size_t i = 0; i < 4; ++i) {
        if (!(flags & bits[i])) continue;
        if (!r.has(at, 2)) return std::nullopt;
        // Counts characters, not bytes: 5 in UTF-16 move the offset by 2 + 10.
        const size_t n = r.u16(at);
        if (!r.has(at + 2, n * unit)) return std::nullopt;
        if (texts[i]) *texts[i] = unit == 2 ? r.utf16(at + 2, n) : r.cString(at + 2).substr(0, n);
        at += 2 + n * unit;
    }
    return link;
}
