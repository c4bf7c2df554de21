// The record of updates on the command line (kept/update_record.h): flash
// writes a row per update, to --record FILE or the default file, none with
// --no-record. The record never stops a command: at the start the rows that
// waited are moved in and, where rows cannot go into the record now, the
// user is told once where they go; the devices are updated all the same.
#pragma once

#include <optional>
#include <string>

#include "kept/update_record.h"

struct RecordChoice {
    std::string file;  // --record FILE; "" for the default
    bool none = false; // --no-record
};

namespace CLI {
class App;
}
void add_record_options(CLI::App& command, RecordChoice& choice);

// The record to write, or none (--no-record), looked at once: what there is
// to tell goes to standard error.
std::optional<UpdateRecord> open_update_record(const RecordChoice& choice);

// Appends `row`; what the user is to be told of it (each text once in this
// process, "" for nothing).
std::string write_record_row(const UpdateRecord& record, const UpdateRecordRow& row);
