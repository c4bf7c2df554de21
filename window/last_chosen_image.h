// The image last chosen for an update in this run of the program, by either
// flow that chooses one: where identifying the module looks for images
// beside the kept ones. Plain state, read and set on the user-interface
// thread.
#pragma once

#include <string>

void remember_chosen_image(const std::string& path);
// Its folder (UTF-8), "" before any was chosen.
std::string last_chosen_image_folder();
