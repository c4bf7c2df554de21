// The record of updates: one row per update, whichever front end ran it, so
// that a service bench can show later which device got which firmware.
//
// A CSV file as a spreadsheet in a Russian locale opens it: UTF-8 with a
// byte-order mark, a header, fields separated by ";", a decimal comma.
// Columns: local time (ISO 8601 with its offset), port, serial number, the
// image's file name, size and MD5, the way, the outcome, the first line of
// the message the user saw, seconds, program version. Rows are appended
// whole under a lock (a window and a command line may write at once) and
// flushed to disk before the call returns, so a crash leaves whole rows.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

#include "loader/raw_update.h"

enum class UpdateWay { Normal, Sector, Compressed, Difference, Package };
enum class UpdateOutcome { Success, Failed, WrittenNotChecked };

struct UpdateRecordRow {
    std::time_t when = 0;  // the update's start
    std::string port;
    std::string serial;    // "" when not known
    std::string image;     // the file's name as the user chose it (a path: its last part is kept)
    uint64_t image_size = 0;
    std::string image_md5;
    UpdateWay way = UpdateWay::Normal;
    UpdateOutcome outcome = UpdateOutcome::Failed;
    std::string message;   // what the user saw; its first line is kept
    double seconds = 0;
};

// "2026-12-17T05:30:08+03:00" in the local time zone.
std::string record_time_text(std::time_t when);
std::string update_way_text(UpdateWay way);
std::string update_outcome_text(UpdateOutcome outcome);

// The byte-order mark and the header line (CR LF ended).
std::string record_file_start();
// One row (CR LF ended), fields quoted where they need it.
std::string record_row_text(const UpdateRecordRow& row);

// The outcome of a raw or fast update for the record; Refused is a failure.
UpdateOutcome update_outcome(RawUpdateResult result);

// The image's size and MD5 (read whole; 0 and "" when it cannot be read).
void fill_image_facts(UpdateRecordRow& row, const std::string& path);

// Where the record is kept unless told otherwise: the user's data folder,
// $XDG_DATA_HOME/pelorus-wifi-update/updates.csv (~/.local/share/... without
// it) on Linux, %LOCALAPPDATA%\Pelorus Wi-Fi Firmware Update\updates.csv on Windows.
std::string default_record_path();

// The record file at `path` (UTF-8). Its problems are texts for the user,
// naming the file.
class UpdateRecord {
public:
    explicit UpdateRecord(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    // "" when a row could be appended now (the folder and the file are made
    // if missing); else why not, for telling before any device is touched.
    std::string problem() const;
    // Appends the row, whole, locked and flushed; "" or why it failed.
    std::string append(const UpdateRecordRow& row) const;

private:
    std::string path_;
};

// The first line of a message: what a record's column keeps.
std::string first_line(const std::string& message);

// A front end that passes everything on and keeps the first message shown:
// what the record's message column takes.
// A window's message waits for the user: the update's time ends when its
// first message comes, not when it is closed.
class MessageKept : public UpdateFrontEnd {
public:
    explicit MessageKept(UpdateFrontEnd& shown) : shown_(shown), began_(std::chrono::steady_clock::now()) {}
    void showMessage(const std::string& text) override {
        keep(text);
        shown_.showMessage(text);
    }
    // A failure keeps its box's error icon.
    void showFailure(const std::string& text) override {
        keep(text);
        shown_.showFailure(text);
    }
    LoaderProgress* progress() override { return shown_.progress(); }
    const std::string& first() const { return first_; }
    // Seconds from this front end's start to its first message (or now).
    double seconds() const {
        const auto end = first_.empty() ? std::chrono::steady_clock::now() : ended_;
        return std::chrono::duration<double>(end - began_).count();
    }

private:
    void keep(const std::string& text) {
        if (first_.empty()) {
            first_ = text;
            ended_ = std::chrono::steady_clock::now();
        }
    }

    UpdateFrontEnd& shown_;
    std::string first_;
    std::chrono::steady_clock::time_point began_, ended_;
};
