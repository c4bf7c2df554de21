// Reading the loader's standard output in tests: the levelled log lines
// (each ended by CR LF) and the progress text written between them (the
// "Uploading" lines, dots, blanks, percentages and bare line feeds), which
// diag_print interleaves with the lines of each data request.
#pragma once

#include <string>
#include <vector>

struct LoaderOutput {
    std::vector<std::string> lines;  // without their CR LF
    std::string progress;            // all progress text, in order
};

LoaderOutput splitLoaderOutput(const std::string& out);

// The lines at levels 0 to 2: those that do not begin with a TAB.
std::vector<std::string> upperLevelLines(const std::vector<std::string>& lines);

// Without the port layer's lines about line settings that a
// pseudo-terminal refuses (the modem lines); they are not the loader's.
std::vector<std::string> withoutLineSetup(const std::vector<std::string>& lines);

// The last n lines (all of them if there are fewer).
std::vector<std::string> lastLines(const std::vector<std::string>& lines, size_t n);
