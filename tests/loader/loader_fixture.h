// Common ground of the loader tests: the client's module state put back to
// its start for each test, payload words, and a front end that
// records what the user would have seen.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "loader/raw_update.h"
#include "stdout_capture.h"
#include "temp_file.h"

// Closes any session and port and clears the flags and the progress pointer.
void resetLoaderState();

// Little-endian 32-bit words of a payload from `offset`.
std::vector<uint32_t> payloadWords(const std::vector<uint8_t>& payload, size_t offset, size_t count);

int openDescriptorCount();

class RecordingFrontEnd : public UpdateFrontEnd, public LoaderProgress {
public:
    explicit RecordingFrontEnd(bool with_progress = true) : with_progress_(with_progress) {}

    void showMessage(const std::string& text) override {
        messages.push_back(text);
        if (onMessage) onMessage(text);
    }
    LoaderProgress* progress() override { return with_progress_ ? this : nullptr; }

    void setMaximum(int value) override { maximums.push_back(value); maximum = value; }
    void setPosition(int value) override { position = value; }
    void step() override {
        ++steps;
        if (position < maximum) ++position;
    }
    void pump() override { ++pumps; }

    std::vector<std::string> messages;
    std::function<void(const std::string&)> onMessage;
    std::vector<int> maximums;
    int maximum = 0;
    int position = -1;
    int steps = 0;
    int pumps = 0;

private:
    bool with_progress_;
};
