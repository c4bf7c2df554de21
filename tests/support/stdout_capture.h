// Captures everything written to standard output (file descriptor 1, via
// stdio or not) between construction and text(), byte for byte.
#pragma once

#include <string>

class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Everything captured so far; capturing goes on.
    std::string text();

private:
    int saved_ = -1;
    int file_ = -1;
};
