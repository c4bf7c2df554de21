/*
 * Sorts a chosen path by its ending alone, without opening the file, and words the refusal for a
 * path of neither kind.
 */
#include "update/image_kind.h"

#include <algorithm>

namespace {

bool endsWithAnyCase(const std::string& text, const std::string& lower_suffix) {
    if (text.size() < lower_suffix.size()) return false;
    // Only the text is folded, and only A to Z, so the suffix must be given in lower case; the
    // size test above keeps the start inside the text.
    return std::equal(lower_suffix.begin(), lower_suffix.end(), text.end() - static_cast<long>(lower_suffix.size()),
                      [](char want, char c) { return want == (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c); });
}

}  // namespace

ImageKind image_kind(const std::string& path) {
    if (endsWithAnyCase(path, ".bin")) return ImageKind::Raw;
    if (endsWithAnyCase(path, ".rom")) return ImageKind::Packaged;
    return ImageKind::Other;
}

std::string not_an_image_message(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return "Файл «" + name + "» не прошивка: выберите файл .bin (образ модуля) или .rom (пакет для устройства)";
}
