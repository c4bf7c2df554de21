// The command line's diagnostic terminal over the native port: what the
// device sends goes to standard output as it arrives (and, raw, to a
// capture file when one is named); standard input goes to the device with
// every line end (CR, LF or CR LF) sent as CR LF. After opening the port it
// plays the same greeting as the window's F1 ("WRUN", then "TST\r\n" twice,
// a second apart).
//
// Interactive: on a terminal, keys are sent as typed and Ctrl-] or Ctrl-C
// ends the session; from a pipe, the session ends a second after both the
// input and the greeting are done. SIGINT and SIGTERM end it too. Input is
// read on a thread of its own; the session waits on the device in slices of
// 20 ms, so a typed key goes out at most that much later.
//
// Self-test: standard input is left alone; after the greeting the session
// listens a second more and passes when the expected answer ("TST OK" by
// default) has arrived; a failure says what the module answered instead, if
// anything. A port that does not open is told in the port's own text.
//
// A device that goes away (unplugged: the line hangs up) ends the session at
// once with a line on standard error saying so; a self-test then fails.
#pragma once

#include <string>

#include "terminal/terminal_greeting.h"

struct TerminalOptions {
    std::string port;
    int baud = 115200;
    std::string capture;  // empty: no capture
    bool self_test = false;
    std::string expect{kSelfTestAnswer};
};

// Told on standard error.
inline constexpr const char* kSelfTestPassed = "Самопроверка модуля пройдена";
inline constexpr const char* kSelfTestFailed = "Модуль не ответил на самопроверку";
// A module that answered, but not what was expected: the last line it sent.
std::string SelfTestOtherAnswerText(const std::string& expected, const std::string& answered);

// The exit status: 0, or 1 when the port could not be opened, the device
// went away, or the self-test did not pass.
int run_terminal_session(const TerminalOptions& options);
