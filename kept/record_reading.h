// The record of updates read back (rows as record_row.h writes them): what
// going back to an earlier release needs to know of a device's updates. The
// record's rows, then those still waiting beside it, in the order they were
// written; a line that is no whole row (a spreadsheet's own edit, a header)
// is passed over.
#pragma once

#include <string>
#include <vector>

#include "kept/record_row.h"

struct ReadRow {
    std::string serial;
    std::string image;  // the file's name
    std::string md5;
    std::string way;      // as update_way_text writes it
    std::string outcome;  // as update_outcome_text writes it
    std::string time;     // as record_time_text writes it
};

// The fields of one line of the record: ";" apart, quotes undone, a text
// field's leading apostrophe (record_text_field) dropped.
std::vector<std::string> record_line_fields(const std::string& line);

// The rows of a record's text (UpdateRecord::text_for_reading).
std::vector<ReadRow> read_record_rows(const std::string& text);
