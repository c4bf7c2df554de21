// The record of updates for a window's flash button (flow/update_record.h):
// a row for every update the button starts. A record that cannot be written
// is told once, before the first update that needs it, and the update goes
// ahead all the same: the flash button is never held up by its record.
#pragma once

#include <functional>
#include <string>

#include "flow/update_record.h"

class WindowSide;

class FlashRecord {
public:
    // `serial`: the serial number of the port chosen in the window ("" when
    // none is known), asked at each update.
    FlashRecord(std::string path, std::function<std::string()> serial)
        : record_(std::move(path)), serial_(std::move(serial)) {}

    const std::string& path() const { return record_.path(); }
    std::string serial() const { return serial_ ? serial_() : std::string(); }

    // The file work, for the worker (a locked file is waited for a moment):
    // "" or the problem.
    std::string problem() const { return record_.problem(); }
    std::string append(const UpdateRecordRow& row) const { return record_.append(row); }
    // On the user-interface thread: tells `problem`, the first time there is one.
    void tell(WindowSide& window, const std::string& problem);
    // The same, told through `show` (a window other than the main one).
    void tell(const std::function<void(const std::string& text)>& show, const std::string& problem);

private:
    UpdateRecord record_;
    std::function<std::string()> serial_;
    bool told_ = false;
};

// "Ошибка..." for a record the window cannot write, with what happens next.
std::string flash_record_problem_text(const std::string& problem);

// Said when no program opens the record: where it is, to open by hand.
std::string record_opening_failed_text(const std::string& path);
