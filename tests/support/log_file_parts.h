// A log file as a technician sends it: the header, the log's own lines and
// the outcome (kept/log_header.h), for tests that compare the log's lines
// as they are and look at the header and outcome apart.
#pragma once

#include <string>

struct LogFileParts {
    std::string header;   // the leading lines that begin with "# ", up to "# Итог: "
    std::string body;     // the log's own lines, bytes as written
    std::string outcome;  // the trailing lines that begin with "# "
};

LogFileParts split_log_file(const std::string& text);
