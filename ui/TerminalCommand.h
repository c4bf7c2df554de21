// The diagnostic terminal command (F1, the main window's Button2Click):
// connects the terminal window's view to the main window's serial component,
// captures what arrives to "diag.txt" in the current directory, opens the
// selected port with the component's current rate, shows the window and
// plays the greeting ("WRUN", then "TST\r\n" twice, a second apart) on
// timers while the window stays alive.
//
// A port that cannot be opened ends the command with the component's error
// (thrown, shown by the caller's guard); the window is then not shown (and
// hidden when it was), and the view is not attached to COM. F1
// again, also while the greeting plays, runs the whole command anew. While
// another command (an update, a readout) runs it does nothing.
#pragma once

class TForm2;
class TTerminalForm;

// The capture file, relative to the current directory.
inline constexpr const char* kTerminalCaptureFile = "diag.txt";

void RunTerminalCommand(TForm2& form, TTerminalForm& terminal);
