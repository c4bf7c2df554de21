/*
 * Makes test images, reads files back and starts programs for the benchmarks. Two of the classes
 * own a temporary folder or file and remove it on destruction; the third diverts standard output
 * until it is destroyed. When a folder or file cannot be made its path stays empty, and the
 * destructor then removes nothing.
 */
#include "bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

extern char** environ;

std::vector<uint8_t> benchImage(size_t size, uint32_t seed) {
    std::vector<uint8_t> image(size);
    // The shift keeps 256-byte blocks from repeating: with seed 0, byte 0 is 0 but byte 256 is 2.
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 37 + (i >> 7) + seed);
    return image;
}

BenchDataHome::BenchDataHome() {
    char folder[] = "/tmp/pelorus-bench-data-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    setenv("XDG_DATA_HOME", folder, 1);
}

BenchDataHome::~BenchDataHome() {
    std::error_code error;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
}

BenchImageFile::BenchImageFile(const std::vector<uint8_t>& bytes) {
    char path[] = "/tmp/pelorus-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return;
    const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    const std::string named = std::string(path) + ".bin";
    // mkstemp needs its X's at the end, so the suffix comes by renaming.
    if (written && std::rename(path, named.c_str()) == 0) {
        path_ = named;
    } else {
        std::remove(path);
    }
}

BenchImageFile::~BenchImageFile() {
    if (!path_.empty()) std::remove(path_.c_str());
}

LogSilenced::LogSilenced() {
    // Text buffered before now still belongs to the real output.
    std::fflush(stdout);
    saved_ = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    close(null_fd);
}

LogSilenced::~LogSilenced() {
    // Flushed while descriptor 1 is still diverted, or the buffered log would appear once it is
    // restored.
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
}

pid_t spawnQuietly(const std::vector<std::string>& args, int out_fd) {
    // argv points into these copies, so they must outlive the posix_spawn call.
    std::vector<std::string> text = args;
    std::vector<char*> argv;
    for (std::string& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
