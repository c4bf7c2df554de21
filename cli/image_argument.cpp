#include "cli/image_argument.h"

#include <cstdio>

#include "cli/command.h"
#include "link/utf8_path.h"

namespace {
constexpr const char* kFileNotFound = "Файл не найден";
}

bool image_file_given(const std::string& port, const std::string& file) {
    if (port.empty()) throw UsageError("no port given (--port PORT)");
    if (file.empty()) throw UsageError("no image file given");
    struct stat info;
    if (utf8_stat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "%s\n", kFileNotFound);
        return false;
    }
    return true;
}

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
