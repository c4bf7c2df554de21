/*
 * Passes a program image to QEMU through a temporary file and collects what the emulator writes to
 * its standard output. The shell command loads the image and places the entry address in memory
 * beside a stub kernel. Output counts only if the image was written whole and the command exits
 * with 0.
 */
#include "qemu_runner.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

}  // namespace

std::string qemuMissing() {
    if (::access(QEMU_XTENSA, X_OK) != 0) return "qemu-system-xtensa is not installed (qemu-system-misc)";
    return {};
}

std::optional<std::vector<uint8_t>> runOnQemu(const std::vector<uint8_t>& image, uint32_t entry) {
    // A writable array, since mkstemp replaces the X's in place and the command needs the
    // resulting name.
    char path[] = "/tmp/pelorus-qemu-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return std::nullopt;
    const bool written = ::write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
    ::close(fd);
    std::optional<std::vector<uint8_t>> out;
    if (written) {
        // A program that never sends is ended by the time-out: no output.
        const std::string command = std::string("timeout 10 ") + QEMU_XTENSA +
                                    " -M sim -cpu lx106 -display none -monitor none -serial none -semihosting"
                                    " -kernel " QEMU_STUB " -device loader,file=" + path +
                                    ",addr=0x40100000,force-raw=on -device loader,addr=0x50001000,data=" + hex(entry) +
                                    ",data-len=4 </dev/null 2>/dev/null";
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            std::vector<uint8_t> bytes;
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) bytes.insert(bytes.end(), buf, buf + n);
            // On a time-out the command exits non-zero, so bytes already read are dropped.
            if (::pclose(pipe) == 0) out = std::move(bytes);
        }
    }
    ::unlink(path);
    return out;
}
