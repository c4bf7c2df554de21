// A row of the record of updates ("учёт прошивок") as its file holds it:
// one row per update, whichever front end ran it, so that a service bench
// can show later which device got which firmware.
//
// A CSV file as a spreadsheet in a Russian locale opens it: UTF-8 with a
// byte-order mark, a header, fields separated by ";", one row a line (CR
// LF). Columns: the local time ("2026-12-17 05:30:08", which a spreadsheet
// takes as a date and time), its offset from UTC ("UTC+03:00"), the port as
// the port list names it, the serial number, the image's file name, the
// size and MD5 of the bytes the update read to send, the way, the outcome,
// the whole message the user was told (its lines on one), seconds (decimal
// comma), the program's version and the row's own code. Text that a
// spreadsheet would take for a formula is written as text; numbers and
// times stay what they are.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "loader/raw_update.h"

// `Nothing`: the update ended before anything was written to the module
// (refused, the port or the module did not answer, the module held the
// image already).
enum class UpdateWay { Normal, Sector, Compressed, Difference, Package, Nothing };
enum class UpdateOutcome {
    Success,
    Failed,
    WrittenNotChecked,
    Stopped,  // stopped as asked at a safe point; the message says what each copy holds
};

struct UpdateRecordRow {
    std::time_t when = 0;  // the update's start
    std::string port;
    std::string serial;    // "" when not known
    std::string image;     // the file's name as the user chose it (a path: its last part is kept)
    std::optional<uint64_t> image_size;  // of the bytes the update read; none when it read none
    std::string image_md5;               // "" when not known
    UpdateWay way = UpdateWay::Normal;
    UpdateOutcome outcome = UpdateOutcome::Failed;
    std::string message;   // the whole text the user was told
    double seconds = 0;
    std::string id;        // the row's code, made when it is first written ("" until then)
};

// "2026-12-17 05:30:08" and "UTC+03:00", the local time at `when`.
std::string record_time_text(std::time_t when);
std::string record_utc_offset_text(std::time_t when);
std::string update_way_text(UpdateWay way);
std::string update_outcome_text(UpdateOutcome outcome);

// The byte-order mark and the header line (CR LF ended).
std::string record_file_start();
// One row (CR LF ended), fields quoted where they need it.
std::string record_row_text(const UpdateRecordRow& row);

// The port as the port list names it: "ttyACM0" for "/dev/ttyACM0", "COM7"
// for "\\.\com7"; a path elsewhere ("/dev/pts/3") stays as it is.
std::string record_port_name(const std::string& port);
// A message of several lines on one: "Ошибка при прошивке 0. Порт ... не найден".
std::string record_message_text(const std::string& message);
// A text field: a leading "=", "+", "-" or "@" (a file name, a typed port)
// behind an apostrophe, so a spreadsheet shows it and runs nothing; quoted
// when it holds the separator, a quote or a line break.
std::string record_text_field(const std::string& text);

// A new row code ("r" and 16 hexadecimal digits), unique across processes.
std::string new_record_row_id();
// The code of a row line of the file, "" when it has none.
std::string record_row_id(const std::string& line);

// The outcome of a raw or fast update for the record; Refused is a failure.
UpdateOutcome update_outcome(RawUpdateResult result);
