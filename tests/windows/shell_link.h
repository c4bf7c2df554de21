// What a Windows shortcut (.lnk) holds, read from its file in the shell
// link format: the file it starts, the folder it starts it in, and the
// arguments. For the installer's tests, which look at the shortcuts that
// Wine's msiexec made.
#pragma once

#include <optional>
#include <string>

struct ShellLink {
    std::string target;       // C:\Program Files\...\pelorus-wifi-update.exe ("" when only an ID list names it)
    std::string working_dir;  // UTF-8, as the shortcut keeps it
    std::string arguments;
};

// nullopt when the file is missing or is no shell link.
std::optional<ShellLink> readShellLink(const std::string& path);
