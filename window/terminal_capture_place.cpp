#include "window/terminal_capture_place.h"

#include <filesystem>
#include <system_error>

#include "window/terminal_command.h"
#include "terminal/terminal_texts.h"
#include "link/utf8_path.h"

namespace fs = std::filesystem;

namespace {

fs::path utf8Path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string utf8Text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

bool TerminalCapturePlace::writable(const std::string& file) {
    std::FILE* probe = utf8_fopen(file, "ab");
    if (!probe) return false;
    std::fclose(probe);
    return true;
}

std::string TerminalCapturePlace::file(const std::string& documents) {
    if (!file_.empty()) return file_;
    file_ = kTerminalCaptureFile;
    if (documents.empty() || writable(file_)) return file_;

    // Moved only where it can be written; otherwise the capture's own
    // failure tells the user about the working folder's file, as before.
    std::error_code error;
    fs::create_directories(utf8Path(documents), error);
    const std::string moved = utf8Text(utf8Path(documents) / kTerminalCaptureFile);
    if (!writable(moved)) return file_;
    file_ = moved;
    const fs::path here = fs::current_path(error);
    note_ = terminal_capture_moved_text(error ? std::string("программы") : utf8Text(here), file_);
    return file_;
}
