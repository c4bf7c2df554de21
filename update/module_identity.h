// What the module holds, asked of the module itself: the session opened with
// the flash attached, the sector hasher's digests of both copies (0x001000
// and 0x101000, 1 MiB each) matched against the images this computer has
// (identity_match.h), and for each copy that holds no known image whole
// the MD5 of its used bytes from the flash verifier, after a restart of the
// loader, in one short reply. That digest is of the copy's used sectors,
// the very bytes a read of the copy gives back. Then "WRUN" and the session
// closed: the module runs its firmware again.
//
// Failures are told through the front end's message: no session (with the
// port's or the loader's reason), a program in the module's RAM that did
// not answer (another ROM). The answer itself is the caller's to show
// (identity_lines). Plain C++: the window runs it on its worker thread,
// the command line on its own.
#pragma once

#include <string>
#include <vector>

#include "kept/image_store.h"
#include "loader/raw_update.h"
#include "update/identity_match.h"

inline constexpr const char* kIdentifyNoSession =
    "Не удалось узнать, что записано в модуле: модуль Wi-Fi не отвечает";
inline constexpr const char* kIdentifyProgramSilent =
    "Не удалось узнать, что записано в модуле: программа в памяти модуля Wi-Fi не ответила (возможно, ПЗУ модуля "
    "отличается от известного)";

enum class IdentifyResult { Answered, NoSession, ProgramSilent };

// Unknown copies' MD5: asked of the module (the answer a technician reads),
// or not (a caller that needs only the known image the module holds).
enum class IdentifyDigests { Asked, NotAsked };

// `folders`: searched for .bin files in this order, before the kept images
// of `store_folder`. `identity` is filled when the module answered.
IdentifyResult run_identify(const std::string& port, const std::vector<std::string>& folders,
                            UpdateFrontEnd& front_end, ModuleIdentity& identity,
                            IdentifyDigests digests = IdentifyDigests::Asked,
                            const std::string& store_folder = image_store_folder());
