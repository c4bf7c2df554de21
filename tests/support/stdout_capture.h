// Captures everything written to standard output (file descriptor 1, via
// stdio or not) between construction and text(), byte for byte.
#pragma once

#include <string>
#include <utility>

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

// Runs `call` with standard output captured; its result and the text.
template <class Call>
auto capturedStdout(Call&& call) {
    StdoutCapture capture;
    auto result = call();
    return std::make_pair(result, capture.text());
}
