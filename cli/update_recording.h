// The record of updates on the command line (flow/update_record.h): flash
// writes a row per update, to --record FILE or the default file, none with
// --no-record. The file is checked before any device is touched; a record
// that cannot be written stops the command there.
#pragma once

#include <optional>
#include <string>

#include "flow/update_record.h"

struct RecordChoice {
    std::string file;  // --record FILE; "" for the default
    bool none = false; // --no-record
};

namespace CLI {
class App;
}
void add_record_options(CLI::App& command, RecordChoice& choice);

// The record to write, or none (--no-record); `refused` when the file
// cannot be written, the user told why and what to do.
std::optional<UpdateRecord> open_update_record(const RecordChoice& choice, bool& refused);

// Appends `row`; a row that could not be written is told on standard error.
void write_record_row(const UpdateRecord& record, const UpdateRecordRow& row);
