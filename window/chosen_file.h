// The file a window's dialog gave for an update, and the check both the
// flash button and the several-devices window make of it before they use it.
#pragma once

#include <string>

struct ChosenFile {
    std::string path;  // as the loader and std::filesystem open it
    std::string name;  // as the user chose it, UTF-8, for messages
};

// Why `file` cannot be used for an update, "" when it can: it names no
// regular file (file_not_found_message), or neither a .bin nor a .rom
// (not_an_image_message).
std::string chosen_file_refusal(const ChosenFile& file);
