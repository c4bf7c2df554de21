// The far end's view of SLIP in tests: the escaped form of a byte string,
// written out independently of the code under test.
#pragma once

#include <cstdint>
#include <vector>

// 0xC0 -> DB DC, 0xDB -> DB DD, every other byte as it is; no END bytes.
std::vector<uint8_t> slipEscaped(const std::vector<uint8_t>& data);
