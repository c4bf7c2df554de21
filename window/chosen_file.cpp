#include "window/chosen_file.h"

#include <filesystem>
#include <system_error>

#include "texts/flash_texts.h"
#include "update/image_kind.h"

std::string chosen_file_refusal(const ChosenFile& file) {
    // The path is UTF-8: made from char8_t text it is read so on Windows
    // too, where plain char text would go through the ANSI code page and
    // miss a file in a Cyrillic folder.
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::path(std::u8string(file.path.begin(), file.path.end())), error))
        return file_not_found_message(file.name);
    if (image_kind(file.name) == ImageKind::Other) return not_an_image_message(file.name);
    return "";
}
