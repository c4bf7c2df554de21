// The record of updates ("учёт прошивок", rows as record_row.h makes them)
// as every front end writes it: it never refuses a row and never drops one.
//
// Several writers meet at the file: a batch's parent, two windows, a command
// line, and within one window its worker and its record writer. Each row is
// written under the file's lock (record_file.h) and a mutex of this process,
// appended whole and put on the disk before the call returns.
//
// A record that cannot be written now (a spreadsheet holds it, its file
// is not writable) does not hold anything up: the row waits in a file
// beside it ("updates.csv.pending", same rows, no header), and the rows
// that wait are moved into the record, oldest first, by the next writer
// that can write it (the next row, the next start). The move takes the
// waiting file's lock under the record's; each row carries a code of its
// own, so a crash between the record's write and the waiting file's removal
// never doubles a row. Where not even the waiting file can be written (the
// folder is not writable), the row goes to the record in the user's data
// folder instead; where that fails too, the user is shown the row itself.
// A record whose first line is not this header (an older version's
// columns) is renamed aside ("updates-прежний.csv") and a new one begun.
// Every such turn comes with a notice for the user, to be told once
// (RecordNotices).
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "kept/record_row.h"

// Where the record is kept unless told otherwise: the user's data folder,
// $XDG_DATA_HOME/pelorus-wifi-update/updates.csv (~/.local/share/... without
// it) on Linux, %LOCALAPPDATA%\Pelorus Wi-Fi Firmware Update\updates.csv on Windows.
std::string default_record_path();

// Where a row went, and what to tell the user ("" for nothing).
struct RecordWritten {
    enum class Place {
        Record,     // in the record
        Waiting,    // in the waiting file beside it
        Elsewhere,  // in the record of the data folder (or beside it)
        Nowhere,    // the notice holds the row
    };
    Place place = Place::Record;
    std::string notice;
};

class UpdateRecord {
public:
    // `fallback`: the record written when neither `path` nor the folder it
    // is in can be written; "" for none.
    explicit UpdateRecord(std::string path, std::string fallback = default_record_path())
        : path_(std::move(path)), fallback_(std::move(fallback)) {}
    const std::string& path() const { return path_; }
    // "<record>.pending".
    std::string waiting_path() const { return waiting_path_of(path_); }
    static std::string waiting_path_of(const std::string& record);

    // At a start: the record made with its header, the rows that waited
    // moved in; a notice when rows would not go into it now.
    RecordWritten prepare() const;
    // Writes `row` (its code made here when it has none).
    RecordWritten append(UpdateRecordRow row) const;

    // The record with the rows still waiting after it, as one text, read
    // without waiting for any writer; "" with `problem` set when it cannot
    // be read (none yet: its header).
    std::string text_for_reading(std::string& problem) const;

private:
    std::string path_;
    std::string fallback_;
};

// The notices a front end tells: each text once.
class RecordNotices {
public:
    // `notice` the first time it comes; "" after, and for "".
    std::string once(const std::string& notice);

private:
    std::mutex mutex_;
    std::set<std::string> told_;
};
