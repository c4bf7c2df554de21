// F5 of the main window: the settings readout behind TForm2::Button3Click.
//
// Claims the main window's one-command runner (nothing happens while another
// command runs), reads the module's settings on the worker thread through
// the selected port (the window stays alive meanwhile), and then fills
// Form3's grid with the rows in their stored order and shows the window.
// When no settings could be read, the grid keeps its rows, Form3 is not
// shown and one message says why. The serial component COM is not touched.
#pragma once

class TForm2;

void RunSettingsReadout(TForm2& form);
