// A started simulated device and the tool's end of its line, with the steps
// most tests begin with.
#pragma once

#include "sim/device.h"
#include "tool_side.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

class DeviceTest : public ::testing::Test {
public:
    void start(sim::Options options = {});
    // "WPRG", then the boot noise is read away: the ROM loader listens.
    void enterLoader();
    // enterLoader(), then a sync and its eight answers: the loader takes requests.
    void syncLoader();
    void send(uint8_t command, const Bytes& payload, uint32_t checksum);
    std::optional<Response> nextResponse(milliseconds limit = milliseconds(3000));
    std::optional<Response> exchange(uint8_t command, const Bytes& payload, uint32_t checksum);
    std::optional<Response> exchange(uint8_t command, const Bytes& payload);  // checksum over the payload
    // Loads the settings reader into RAM and starts it; returns the finish response.
    std::optional<Response> runSettingsReader();
    bool waitForMode(sim::Mode mode);
    std::vector<sim::Event> eventsOf(sim::Event::Kind kind) const;

    std::unique_ptr<sim::Device> device;
    std::unique_ptr<ToolSide> tool;
};

// status/error of a two-byte data part.
::testing::AssertionResult answered(const std::optional<Response>& r, uint8_t command, uint8_t status, uint8_t error);
