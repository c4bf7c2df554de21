// Which update a chosen file gets, by the end of its name, for the window's
// flash button and the flash command alike. Technicians' files come as
// "FW.BIN" as often as "fw.bin": the end counts in any letter case.
#pragma once

#include <string>

enum class ImageKind { Raw, Packaged, Other };

// ".bin" is a raw image, ".rom" a packaged one, any case; anything else Other.
ImageKind image_kind(const std::string& path);

// What a file of neither kind is answered with, naming the file as given.
std::string not_an_image_message(const std::string& path);
