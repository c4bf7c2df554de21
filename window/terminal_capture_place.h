// Where F1's capture goes. "diag.txt" in the working folder, as always,
// wherever that folder can be written; a window started in one the user may
// not write (the installer's shortcut names no working folder, so the window
// may start in Program Files) captures to "diag.txt" in the user's documents
// instead and says where, once (where the documents cannot take it either,
// the capture stays as it was and fails as before). The place is chosen at the first F1 and kept,
// so every later F1 appends to the same file.
#pragma once

#include <string>

class TerminalCapturePlace {
public:
    // The file for the terminal's capture: "diag.txt", or that name in
    // `documents`, the user's documents folder (UTF-8; "" when the window
    // does not know it, and the capture stays in the working folder).
    std::string file(const std::string& documents);

    // What to tell the user about the place: "" when the capture stays in
    // the working folder or the user was told already.
    const std::string& note() const { return note_; }
    void noted() { note_.clear(); }

    // Whether a file of that name can be made or added to here, found by
    // opening it to append: it works as root too, where the folder's rights
    // do not stop a write but a missing folder or a folder of that name does.
    static bool writable(const std::string& file);

private:
    std::string file_;
    std::string note_;
};
