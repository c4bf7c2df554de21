// A loader test against the simulated device on a pseudo-terminal: the
// loader client's state put back to its start, a device started with the
// chosen options, and the settings pointed at its port.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "loader_fixture.h"
#include "sim/device.h"

class SimLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { resetLoaderState(); }
    void TearDown() override {
        resetLoaderState();
        if (device) device->stop();
    }

    void startDevice(const sim::Options& options = {}) {
        device = std::make_unique<sim::Device>(options);
        device->start();
        StdoutCapture quiet;
        espcomm_set_port(device->slavePath().c_str());
    }

    std::vector<uint8_t> commands() const {
        std::vector<uint8_t> out;
        for (const auto& r : device->requests()) out.push_back(r.command);
        return out;
    }

    std::vector<sim::Request> requestsOf(uint8_t command) const {
        std::vector<sim::Request> out;
        for (const auto& r : device->requests())
            if (r.command == command) out.push_back(r);
        return out;
    }

    std::unique_ptr<sim::Device> device;
};

#include "loader/session.h"
