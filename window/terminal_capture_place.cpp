#include "window/terminal_capture_place.h"

#include <filesystem>
#include <system_error>

#include "window/terminal_command.h"
#include "terminal/terminal_texts.h"
#include "link/utf8_path.h"

namespace fs = std::filesystem;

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
    fs::create_directories(path_from_utf8(documents), error);
    const std::string moved = utf8_from_path(path_from_utf8(documents) / kTerminalCaptureFile);
    if (!writable(moved)) return file_;
    file_ = moved;
    const fs::path here = fs::current_path(error);
    note_ = terminal_capture_moved_text(error ? std::string("программы") : utf8_from_path(here), file_);
    return file_;
}
