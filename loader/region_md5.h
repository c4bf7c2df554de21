// The MD5 of one or two regions of the module's flash, each of any length,
// from the flash verifier (flash_verifier_program.h) in one short reply: what
// a copy of unknown firmware holds, named by the digest of its used bytes
// without reading them over the line. The session must be open with the
// flash attached; after the reply the module waits in the program's endless
// loop until "WRUN" or "WPRG" resets it. Nothing when the upload fails or
// the reply does not come (logged at level 0). Caller: identifying what the
// module holds, on one thread.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "loader/flash_verifier_program.h"

std::optional<std::vector<Md5Digest>> espcomm_region_md5(std::span<const FlashRegion> regions);
