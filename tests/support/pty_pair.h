// A pseudo-terminal pair for tests that play the far end of a serial line.
// The test holds the master side; the code under test opens slavePath() as
// its port. A second descriptor on the slave is kept open (observer) so the
// master never sees a hang-up between the tool's opens, and so the test can
// read the line settings the tool applied with tcgetattr. A far end for a
// tool in another process holds the master only (FarEndOnly): the tool
// refuses a port that another process has open, as the observer would be.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class PtyPair {
public:
    enum Sides { WithObserver, FarEndOnly };
    explicit PtyPair(Sides sides = WithObserver);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return slave_path_; }
    int masterFd() const { return master_; }
    int observerFd() const { return observer_; }

    // Far-end writes: all bytes, or throws.
    void write(const std::vector<uint8_t>& bytes);
    void write(const std::string& text);

    // Reads whatever arrives within `quiet` of the last byte (or of the call).
    std::vector<uint8_t> readAvailable(std::chrono::milliseconds quiet = std::chrono::milliseconds(50));
    // Reads exactly n bytes, or fewer if `limit` passes first.
    std::vector<uint8_t> readExactly(size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(2000));
    // The far end goes away, as a pulled USB device: the master is closed,
    // so the slave's side hangs up. Nothing may be read or written after.
    void hangUp();

private:
    int master_ = -1;
    int observer_ = -1;
    std::string slave_path_;
};
