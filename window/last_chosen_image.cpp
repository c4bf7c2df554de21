/*
 * Keeps one path in a file-local string, overwritten by each choice, and derives its folder on
 * request.
 */
#include "window/last_chosen_image.h"

#include "link/utf8_path.h"

namespace {

std::string chosen;

}  // namespace

void remember_chosen_image(const std::string& path) { chosen = path; }

std::string last_chosen_image_folder() {
    if (chosen.empty()) return "";
    return utf8_from_path(path_from_utf8(chosen).parent_path());
}
