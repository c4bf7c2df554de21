// The record of updates opened for reading: a copy of it, with the rows that
// still wait beside it after its own, in a folder for such copies. A
// spreadsheet keeps the file it shows open (on Windows denying others to
// write it): shown the copy, it never holds the record. Each copy is
// read-only, so the spreadsheet says so; older copies that nothing holds any
// more are removed when a new one is made.
#pragma once

#include <string>

#include "kept/update_record.h"

// "record-copies" in the user's data folder (user_data_folder.h).
std::string record_copy_folder();

// The copy's path ("учёт прошивок (копия для чтения).csv", or "... 2" while
// an older one is still held open), or "" with `problem` set.
std::string make_record_copy(const UpdateRecord& record, std::string& problem,
                             const std::string& folder = record_copy_folder());
