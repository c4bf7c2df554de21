// What the command line sets up in its process before any command runs, as
// each platform needs it (one file per platform, chosen by the build).
#pragma once

#include <string>
#include <vector>

// A reader that goes away never stops an update half-way, the standard
// streams carry the bytes as written (the log's CR LF lines stay as they
// are) and the Russian messages (UTF-8) show as text on the console.
void prepare_process();

// The command line's arguments as UTF-8, as every path and text inside the
// program is: on Windows taken from the wide command line (main's own are in
// the ANSI code page, which loses a Cyrillic file name on a system not set
// to Russian); elsewhere as they stand.
std::vector<std::string> utf8_arguments(int argc, char** argv);
