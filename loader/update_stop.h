// The end of an update stopped as asked (stop_request.h), shared by the
// normal and the fast update: the module sent back to its firmware
// ("WRUN"), the session closed so the port is free, the outcome told
// (RawUpdateResult::Stopped) and a message that says in words what each
// copy holds now. Which copy the module boots from is its own loader's
// choice, so the message names the copies, not what will run. A stop is no
// failure: the message is an ordinary one.
#pragma once

#include <string>

#include "loader/raw_update.h"

// What the copies hold when the update stopped.
enum class StoppedWith {
    NothingWritten,    // before the first erase (or before a program that would write)
    FirstCopyPartly,   // the normal update, between blocks of the first copy
    FirstCopyWritten,  // the normal update, before the second copy's erase
    SecondCopyPartly,  // the normal update, between blocks of the second copy
    CheckStopped,      // both copies written, the check on the module not started
    FastFirstPartly,   // the fast update, part of the first copy's sectors rewritten
    FastFirstWritten,  // the fast update, the first copy rewritten, the copier not started
};

inline constexpr const char* kStoppedNothingWritten =
    "Прошивка остановлена до начала записи: обе копии не тронуты, в них прежняя прошивка.";
inline constexpr const char* kStoppedFirstCopyPartly =
    "Прошивка остановлена. Первая копия записана не до конца; вторая не тронута: в ней прежняя прошивка.";
inline constexpr const char* kStoppedFirstCopyWritten =
    "Прошивка остановлена. Первая копия записана целиком, но не проверена; вторая не тронута: в ней прежняя "
    "прошивка.";
inline constexpr const char* kStoppedSecondCopyPartly =
    "Прошивка остановлена. Первая копия записана целиком, но не проверена; вторая записана не до конца.";
inline constexpr const char* kStoppedCheck =
    "Прошивка остановлена перед проверкой. Обе копии записаны целиком, но не проверены.";
inline constexpr const char* kStoppedFastFirstPartly =
    "Прошивка остановлена. Первая копия переписана не до конца; вторая не тронута: в ней прежняя прошивка.";
inline constexpr const char* kStoppedFastFirstWritten =
    "Прошивка остановлена. Первая копия переписана целиком, но не проверена; вторая не тронута: в ней прежняя "
    "прошивка.";
// The line under a stop that left a copy unfinished or unchecked.
inline constexpr const char* kStoppedRepeat = "Повторите прошивку, чтобы обе копии были целыми и проверенными.";

// The whole message: what the copies hold and, where one is not whole or
// not checked, the line that says what to do.
std::string stopped_update_message(StoppedWith what);

// "WRUN", the session closed, the outcome and the message; returns Stopped.
RawUpdateResult stop_update(UpdateFrontEnd& front_end, StoppedWith what);
