// The main window asks for a raised process priority while it is built.
// A bounded nice value is asked for, never a real-time scheduling class, so
// that a busy wait of the program cannot starve the machine. Refusal (no
// privilege) is ignored.
#pragma once

inline constexpr int kRaisedNiceValue = -5;

// Lowers the nice value of the calling thread (the user-interface thread) to
// kRaisedNiceValue when that raises it; never lowers the priority.
void RequestRaisedPriority();
