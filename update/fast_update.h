// The fast update from a raw flash image (.bin), behind `pelorus-wifi flash
// --fast` and the window's fast-update setting: the same outcome as the raw
// update (raw_update.h), both copies at 0x001000 and 0x101000, in about half
// the line time, and in seconds when the module holds the image already.
//
// 1. Synchronise with the ROM loader and attach the flash (a begin request
//    that erases nothing).
// 2. The sector hasher (loader/sector_programs.h) sends back the MD5 of
//    every 4 KiB sector of both copies; the image's are computed here.
// 3. Nothing differs: the whole-copy digests are checked and the module is
//    sent back to its firmware. Otherwise the module is restarted into its
//    loader, the runs of sectors of the first copy that differ are written
//    over the line, and the flash copier has the module copy the second
//    copy's differing sectors from the first and answer with the MD5 of both
//    copies. The runs go compressed through the flash writer
//    (compressed_runs.h, loader/flash_writer_stream.h), the loader restarted
//    after it, or as they are through the loader's flash upload (one flash
//    begin each, fast_update_plan.h), whichever costs the line less.
//    The copier hashes the first copy before it touches the second and
//    copies nothing when that is not the image's digest.
// 4. Both digests must be the image's; then, as in the raw update, "WRUN",
//    the success message and "WRUN" once more.
//
// Outcomes and messages are the raw update's (its success says on a second
// line what was done: nothing written, or how many sectors were sent): no session, no hashes or a
// failed write of the first copy "Ошибка при прошивке 0" (with the port's
// reason when it did not open), a failed copy "Ошибка при прошивке 1", a
// digest that differs "Проверка прошивки не прошла: первая копия не совпадает" (or "вторая", "обе копии"),
// a first copy that differs before copying kFastUpdateFirstCopyMismatch
// (never a success); a failure closes the session without "WRUN". Relies on
// the ROM's flash routines at their published addresses and its MD5. A
// module whose program does not answer is no failed write: the module is sent
// back to its firmware ("WRUN" as after a success) and the message says what
// was written: nothing when the sector hasher is silent (FirstCopyFailed),
// the first copy when the flash copier is (WrittenNotVerified); a flash
// writer that never answers is taken as one that did not start
// (kFastUpdateWriterSilent), one that stops answering or refuses the stream
// as a failed write of the first copy. The
// progress counts the blocks sent over the line. Plain C++: the window runs
// it on its worker thread, the command line on its own.
#pragma once

#include "kept/update_record.h"
#include <string>

#include "loader/raw_update.h"

// What the fast update did, on the line after its success message.
inline constexpr const char* kFastUpdateNothingWritten =
    "Модуль уже хранил этот образ: ничего не записано, обе копии проверены.";
// "По линии передано секторов: 3 из 64; вторую копию модуль записал сам, обе копии проверены."
std::string fast_update_written_text(uint32_t sectors_sent, uint32_t sectors);
// What a difference update sent, for its success line.
struct FastUpdateDifference {
    std::string base_name;
    size_t bytes = 0;          // the packed difference
    double line_seconds = 0;   // its frames and their answers at the line's rate
};
// "Разность от wifi-1.4.bin: по линии передано 2345 байт за 2,4 с (вся прошивка заняла 9,0 с); вторую копию
// модуль записал сам, обе копии проверены." The line's share apart from the whole: the module rewrites
// every sector of the first copy meanwhile.
std::string fast_update_difference_text(const FastUpdateDifference& sent, double whole_seconds);
inline constexpr const char* kFastUpdateHasherSilent =
    "Прошивка не записана: программа быстрой прошивки в памяти модуля Wi-Fi не ответила (возможно, ПЗУ модуля "
    "отличается от известного); прошейте без быстрой прошивки";
inline constexpr const char* kFastUpdateWriterSilent =
    "Прошивка не записана: программа записи в памяти модуля Wi-Fi не ответила (возможно, ПЗУ модуля отличается "
    "от известного); прошейте без быстрой прошивки";
inline constexpr const char* kFastUpdateCopierSilent =
    "Первая копия прошивки записана, вторая не проверена: модуль Wi-Fi подтвердил каждый блок первой копии, но "
    "программа копирования в его памяти не ответила (возможно, ПЗУ модуля отличается от известного)";

// The first copy, checked on the module before the second is touched, does
// not hold the image: nothing was copied.
inline constexpr const char* kFastUpdateFirstCopyMismatch =
    "Проверка прошивки не прошла: первая копия не совпадает с образом.\nВторая копия не тронута: в ней осталась "
    "прежняя прошивка. Повторите прошивку.";

// Which way the differing sectors go: the cheaper for the line (what the
// front ends use), or one of the two always, to measure one against the
// other (the benchmark, the tests). Module state, as the loader's settings.
enum class FastUpdateRoute { Cheaper, Writer, Loader };
void fast_update_set_route(FastUpdateRoute route);
// The file the user names as the image the module holds (--base); "" for
// none. The .bin files beside the image are candidates whatever is set
// (difference_base.h). Module state, as the route.
void fast_update_set_base(const std::string& path);
// The way the last fast update sent the first copy (by sectors through the
// loader, compressed or as a difference through the flash writer): what the
// record of updates names.
UpdateWay fast_update_way();

RawUpdateResult run_fast_update(const std::string& port, const std::string& image_path, UpdateFrontEnd& front_end);
