// Each window command's log kept as a file (kept/command_log.h) for as long
// as the command holds the gate, and the flash button's menu entry that
// opens their folder: the same in both windows.
#pragma once

#include <functional>
#include <memory>
#include <string>

class CommandGate;
class CommandLog;
class WindowSide;

inline constexpr const char* kOpenLogFolderChoice = "Открыть папку журналов обмена";
// Shown where no file manager opened the folder; the path follows on its
// own line, for the technician to copy.
inline constexpr const char* kLogFolderNotOpened = "Папку журналов обмена открыть не удалось. Журналы обмена лежат в папке:";

// Opens a log file when a command takes the gate, closes it when it ends.
class CommandLogKeeper {
public:
    explicit CommandLogKeeper(CommandGate& gate);
    ~CommandLogKeeper();
    CommandLogKeeper(const CommandLogKeeper&) = delete;
    CommandLogKeeper& operator=(const CommandLogKeeper&) = delete;

    // The file of the command running now, "" between commands.
    std::string current_path() const;

private:
    CommandGate& gate_;
    std::weak_ptr<const void> gate_alive_;
    int listener_;
    std::unique_ptr<CommandLog> log_;
};

// "Открыть папку журналов обмена": makes the folder, asks the window's file
// manager to show it (`open_folder` says whether one did) and otherwise
// tells its path in a message box.
void open_log_folder(WindowSide& window, const std::function<bool(const std::string& folder)>& open_folder);
