// Runs a module program on QEMU's model of the module's core
// (qemu-system-xtensa -M sim -cpu lx106) as the oracle for the simulator:
// the image loaded at 0x40100000, started at its entry with the stack the
// ROM leaves, and what it hands to send_packet brought back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Empty when QEMU is at hand; otherwise why it is not.
std::string qemuMissing();

// The bytes of the program's first send_packet; nothing when it did not
// send within a few seconds.
std::optional<std::vector<uint8_t>> runOnQemu(const std::vector<uint8_t>& image, uint32_t entry);
