// The record of updates for a window (kept/update_record.h): a row for every
// update the flash button or the several-devices window starts, written on
// a thread that is not the window's (the file may be waited for a moment).
// The record never holds an update up: a row that cannot go into it waits
// beside it, and the window tells once, after the update, where rows go.
// "Открыть учёт прошивок" opens a copy made for reading, so that a
// spreadsheet showing it never holds the record itself.
#pragma once

#include <functional>
#include <string>

#include "kept/update_record.h"

class WindowSide;

inline constexpr const char* kOpenUpdateRecordChoice = "Открыть учёт прошивок";

class FlashRecord {
public:
    // `serial`: the serial number of the port chosen in the window ("" when
    // none is known), asked at each update.
    FlashRecord(std::string path, std::function<std::string()> serial)
        : record_(std::move(path)), serial_(std::move(serial)) {}

    const std::string& path() const { return record_.path(); }
    std::string serial() const { return serial_ ? serial_() : std::string(); }

    // The file work, off the user-interface thread: writes the row and
    // returns what the user is to be told of it ("" for nothing; each text
    // once while the program runs).
    std::string append(const UpdateRecordRow& row);
    // Tells `notice` ("" tells nothing), on the user-interface thread.
    static void tell(WindowSide& window, const std::string& notice);

    // The copy to read (record_copy.h): its path, or "" with `problem`.
    std::string reading_copy(std::string& problem) const;

private:
    UpdateRecord record_;
    std::function<std::string()> serial_;
    RecordNotices notices_;
};

// "Открыть учёт прошивок": the copy made and given to `open_file` (the
// system's program for CSV files; false when none took it), or the window
// tells why not and where the record is.
void open_update_record(WindowSide& window, const FlashRecord& record,
                        const std::function<bool(const std::string& file)>& open_file);

// Said when no program opens the copy: where the record and its copy are.
std::string record_opening_failed_text(const std::string& path, const std::string& copy);
// Said when the copy cannot be made: why, and where the record is.
std::string record_copy_failed_text(const std::string& path, const std::string& problem);
