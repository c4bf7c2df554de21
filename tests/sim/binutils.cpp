/*
 * Runs the external Xtensa binutils through the shell and turns their results into values the
 * tests can compare. Both directions pass through temporary files under /tmp: an image is written
 * out and its listing parsed into a map, while a snippet is assembled, reduced to raw bytes and
 * read back. Callers check haveBinutils() first, since a tool that cannot run shows up here only
 * as an empty result.
 */
#include "binutils.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
    return out;
}

}  // namespace

std::map<uint32_t, std::string> objdump(const Bytes& image, uint32_t start) {
    char path[] = "/tmp/sim-xtensa-XXXXXX";
    int fd = ::mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    ::close(fd);
    char start_text[32];
    std::snprintf(start_text, sizeof start_text, "0x%x", start);
    const std::string listing = run(std::string(XTENSA_OBJDUMP) + " -D -b binary -m xtensa --adjust-vma=0x40100000 --start-address=" +
                                    start_text + " " + path);
    ::unlink(path);
    std::map<uint32_t, std::string> out;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        // "40100018:\tc1fcff        \tl32r\ta12, 0x40100008 (0x1)"
        size_t colon = line.find(":\t");
        // An instruction line starts with its eight-digit address, so the first colon and tab sit
        // at index 8; headings and blank lines fail this test.
        if (colon == std::string::npos || colon != 8) continue;
        size_t tab = line.find('\t', colon + 2);
        if (tab == std::string::npos) continue;
        std::string insn = line.substr(tab + 1);
        if (size_t note = insn.find(" ("); note != std::string::npos) insn.erase(note);
        out[static_cast<uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16))] = insn;
    }
    return out;
}

bool haveBinutils() { return ::access(XTENSA_OBJDUMP, X_OK) == 0 && ::access(XTENSA_AS, X_OK) == 0; }

Bytes assemble(const std::string& source) {
    char dir[] = "/tmp/sim-as-XXXXXX";
    if (!::mkdtemp(dir)) return {};
    const std::string base(dir);
    {
        // The scope closes the stream, so the source is in the file before the assembler opens it.
        std::ofstream s(base + "/t.S");
        s << ".text\n.align 4\n" << source << "\n";
    }
    // Without --no-transform the assembler may replace an instruction by an equivalent form, and
    // the bytes would not test the one written.
    run(std::string(XTENSA_AS) + " --no-transform -o " + base + "/t.o " + base + "/t.S 2>&1");
    run(std::string(XTENSA_OBJCOPY) + " -O binary " + base + "/t.o " + base + "/t.bin");
    std::ifstream in(base + "/t.bin", std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    run("rm -rf " + base);
    return bytes;
}
