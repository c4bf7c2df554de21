// What the benchmarks share: an image file that looks like firmware, the
// diagnostic log kept off the screen while a run is measured, and a front
// end that keeps only the last message, and starting a program beside the
// benchmark.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "loader/raw_update.h"

std::vector<uint8_t> benchImage(size_t size, uint32_t seed = 0);

// A file's bytes; none when it cannot be read.
std::vector<uint8_t> readBytes(const std::string& path);

// Starts args[0] (a path) with `args`, its standard error discarded and its
// standard output on `out_fd` (kept as it is when negative); its pid, or -1.
pid_t spawnQuietly(const std::vector<std::string>& args, int out_fd);

// A file "<...>.bin" in /tmp holding `bytes`, removed with the object.
// XDG_DATA_HOME pointed at a fresh folder for the benchmark's life: the
// images its updates keep (kept/image_store.h) neither reach the user's
// folder nor become a base of the next run.
class BenchDataHome {
public:
    BenchDataHome();
    ~BenchDataHome();
    BenchDataHome(const BenchDataHome&) = delete;
    BenchDataHome& operator=(const BenchDataHome&) = delete;

private:
    std::string folder_;
};

class BenchImageFile {
public:
    explicit BenchImageFile(const std::vector<uint8_t>& bytes);
    ~BenchImageFile();
    BenchImageFile(const BenchImageFile&) = delete;
    BenchImageFile& operator=(const BenchImageFile&) = delete;
    const std::string& path() const { return path_; }
    bool ok() const { return !path_.empty(); }

private:
    std::string path_;
};

// Standard output (the log) goes to /dev/null while the object lives.
class LogSilenced {
public:
    LogSilenced();
    ~LogSilenced();
    LogSilenced(const LogSilenced&) = delete;
    LogSilenced& operator=(const LogSilenced&) = delete;

private:
    int saved_ = -1;
};

// Runs `run` with the log silenced (it is not what is measured); the wall
// time it took, in seconds.
template <class Run>
double secondsQuietly(Run&& run) {
    LogSilenced quiet;
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class QuietFrontEnd : public UpdateFrontEnd {
public:
    void showMessage(const std::string& text) override { last = text; }
    LoaderProgress* progress() override { return nullptr; }
    std::string last;
};
