// Start-up of the program: the three windows in their order. The first is
// the main window. Used by app/ and by the tests that run the real windows.
#pragma once

class TApplication;

// Creates Form2 (which fills the port list and selects the first entry),
// then TerminalForm, then Form3, and gives the terminal Form2's serial
// component and command runner. None is shown yet; TApplication::Run shows
// the main window.
void CreateApplicationForms(TApplication& app);
