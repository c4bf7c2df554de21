// The record of updates as the command-line tests read it back: its rows'
// fields that do not depend on the clock, and a record file in a folder of
// its own.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// A row's fields that do not depend on the clock: port, serial number, file,
// size, MD5, way, outcome, message. An expected message may be a message's
// first line alone: the row's then goes on after it with the next line.
struct Row {
    std::string port, serial, file, size, md5, way, outcome, message;
    bool operator==(const Row& other) const;
    bool operator<(const Row& other) const { return port + ";" + serial < other.port + ";" + other.serial; }
};
std::ostream& operator<<(std::ostream& out, const Row& r);

// The fields of one line of the record, quotes undone.
std::vector<std::string> recordFields(const std::string& line);

// The rows of a record file (after its header), each line checked to be a
// whole row: thirteen fields, the time, its offset, the seconds and the
// row's code in their form.
std::vector<Row> rowsOf(const std::string& text);

struct RecordFile {
    RecordFile();
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    std::string folder, path;
};
