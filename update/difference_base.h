// The base of a difference update: an image the module's second copy holds
// whole, found on the computer by its digests.
//
// Candidates, in this order: the file named by --base (or the window's
// equivalent), then every .bin in the new image's folder, by name (a
// technician's folder of releases), then the images this tool wrote and
// checked before, newest first (image_store.h); the new image itself, empty files and
// files larger than a copy are left out. choose_base matches them against
// the sector digests the sector hasher sent for the second copy (over the
// new image's length): every whole sector of a candidate that those digests
// cover must match; a candidate of the new image's length is decided whole.
// The rest (a short last sector of the base, sectors past the new image's
// length) is decided on the module: the writer hashes the base over its own
// length before it writes anything (loader/flash_writer_stream.h), so no
// candidate costs a round trip of its own. Why each candidate was not taken
// goes to the log. Plain C++, no port.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "loader/flash_verifier_program.h"

struct BaseCandidate {
    std::string name;  // the file's name (a kept image's as it was), for the stage line and the message
    std::string path;  // UTF-8
    std::vector<unsigned char> bytes;
};

std::vector<BaseCandidate> base_candidates(const std::string& image_path, const std::string& base_path,
                                           const std::string& store_folder);

// The candidate with the most sectors shown to match (the first of equals), if any.
std::optional<size_t> choose_base(const std::vector<BaseCandidate>& candidates,
                                  std::span<const Md5Digest> second_copy_sectors, uint32_t image_size);
