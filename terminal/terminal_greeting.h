// What a diagnostic terminal sends once it has opened the port: "WRUN" to
// restart the radio module into its firmware, then twice the firmware's test
// request, one second apart. The window plays it on timers, the command line
// between reads; both keep these bytes and this spacing on the line.
#pragma once

#include <array>
#include <chrono>
#include <string_view>

struct TerminalStep {
    std::chrono::milliseconds delay;  // after the port opened, or after the previous step
    std::string_view bytes;
};

inline constexpr std::array<TerminalStep, 3> kTerminalGreeting{{
    {std::chrono::milliseconds(50), "WRUN"},
    {std::chrono::milliseconds(1000), "TST\r\n"},
    {std::chrono::milliseconds(1000), "TST\r\n"},
}};

// What the module's firmware answers to the test request when all is well.
inline constexpr std::string_view kSelfTestAnswer = "TST OK";
