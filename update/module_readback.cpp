/*
 * Reads one firmware copy out of the module, checks it and saves it to a file, and words every
 * outcome. The bytes pass through two programs in turn: the reader delivers them, then, after a
 * loader restart, the hasher gives digests that each sector is compared with here. The session is
 * ended before the comparison and the saving, which need only what has already arrived. Failures
 * go through one helper that rests the bar, shows the text and returns the result.
 */
#include "update/module_readback.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "flash_reader_protocol.h"
#include "link/diag.h"
#include "link/serialport.h"
#include "loader/flash_reader_program.h"
#include "loader/flash_reader_stream.h"
#include "loader/flash_upload.h"
#include "loader/flash_verify.h"
#include "loader/loader_failure.h"
#include "loader/progress.h"
#include "loader/sector_hash_program.h"
#include "loader/sector_programs.h"
#include "loader/session.h"
#include "update/fast_update_work.h"
#include "update/readback_file.h"

namespace {

// What the time left is reckoned from while the copy comes: firmware packs
// to about 0.55 of its size, and each frame carries its header and answer.
constexpr double kExpectedRatio = 0.55;

// Any number but 2 counts as the first copy, the same rule as in readback_copy_offset, so the name
// and the address in a message agree.
std::string copyName(int copy) { return copy == 2 ? "вторая копия" : "первая копия"; }
std::string copyGenitive(int copy) { return copy == 2 ? "второй копии" : "первой копии"; }

// Pads to six digits, so 0x1000 reads 0x001000; even a full eight digits with the prefix and the
// terminator take 11 of the 16 characters.
std::string hex6(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", value);
    return text;
}

// An estimate for the bar: the hashing, counted as twice the used bytes, is spread evenly over the
// steps of the reply, and the remainder of the division is dropped. The division stands inside the
// loop, so a reply of no steps never divides by zero.
WorkPlan hashingWork(uint32_t used) {
    const std::array<FlashRegion, 1> region = {FlashRegion{0, used}};
    const uint32_t reply = sector_hash_reply_size(region);
    WorkPlan plan;
    plan.head = program_load_work(kSectorHashProgramSize);
    for (uint32_t i = 0; i < sector_hash_reply_steps(reply); ++i) {
        WorkFigures piece;
        piece.line_bytes = kSectorHashReplyPiece;
        piece.hashed = 2ull * used / sector_hash_reply_steps(reply);
        plan.steps.push_back(piece);
    }
    return plan;
}

// One step for each sector, after a head for the loader restart and the loading of the reader.
WorkPlan readingWork(uint32_t used) {
    WorkPlan plan;
    plan.head = loader_restart_work();
    plan.head += program_load_work(kFlashReaderProgramSize);
    // The bytes sent around the data of a full frame, as a share of that data. With a share of
    // 0.05, for example, a sector would count as 0.55 * 1.05 = 0.5775 of its size on the line.
    const double frame_share = double(READER_FRAME_HEADER + READER_FRAME_CHECK + 2 + READER_ANSWER_SIZE + 2) /
                               READER_FRAME_DATA;
    for (uint32_t i = 0; i < sectors_of(used); ++i) {
        WorkFigures sector;
        sector.line_bytes = static_cast<uint64_t>(kFlashSectorSize * kExpectedRatio * (1 + frame_share));
        sector.hashed = kFlashSectorSize;
        plan.steps.push_back(sector);
    }
    return plan;
}

// Sends the module back to its firmware (reading changed nothing) and closes the session.
void endSession() {
    espcomm_reset();
    espcomm_close();
}

// Leaves the session alone, so a caller that has one open must end it first. The outcome carries
// only the result; its size and MD5 stay zero.
ReadbackOutcome fail(UpdateFrontEnd& front_end, ReadbackResult result, int copy, uint32_t sector = 0,
                     const std::string& reason = "") {
    if (LoaderProgress* bar = front_end.progress()) bar->setPosition(0);
    front_end.showFailure(readback_failure_text(result, copy, sector, reason));
    return ReadbackOutcome{result};
}

}  // namespace

std::string readback_saved_text(const std::string& file, int copy, uint32_t size, const Md5Digest& md5) {
    return "Прошивка модуля сохранена: " + copyName(copy) + " в файле " + file + " (" + std::to_string(size) +
           " байт, MD5 " + md5_text(md5) + ").\nФайл кончается на границе сектора, поэтому его MD5 может отличаться "
           "от MD5 записанного когда-то образа.";
}

std::string readback_failure_text(ReadbackResult result, int copy, uint32_t sector, const std::string& reason) {
    // There is no default, so a compiler that warns of unhandled enumerators can point at a new
    // result without a text; the return after the switch serves values outside the enumeration.
    switch (result) {
    case ReadbackResult::Saved: return "";
    case ReadbackResult::NoSession:
        return with_port_reason("Прошивка не прочитана: модуль Wi-Fi не отвечает");
    case ReadbackResult::HasherSilent:
        return "Прошивка не прочитана: программа подсчёта сумм в памяти модуля Wi-Fi не ответила (возможно, ПЗУ "
               "модуля отличается от известного)";
    case ReadbackResult::Empty:
        return "Сохранять нечего: " + copyName(copy) + " прошивки в модуле пуста (все её сектора стёрты). Файл не "
               "создан.";
    case ReadbackResult::ReaderSilent:
        return "Прошивка не прочитана: программа чтения в памяти модуля Wi-Fi не ответила (возможно, ПЗУ модуля "
               "отличается от известного)";
    case ReadbackResult::FlashFailed:
        return "Прошивка не прочитана: модуль Wi-Fi не смог прочитать свою флеш-память. Файл не создан.";
    case ReadbackResult::SectorDiffers:
        // `sector` counts from 0, but the message counts from 1: index 3 is shown as sector 4,
        // with the address three sector sizes past the start of the copy.
        return "Прошивка не прочитана: сектор " + std::to_string(sector + 1) + " " + copyGenitive(copy) +
               " (адрес " + hex6(readback_copy_offset(copy) + sector * kFlashSectorSize) +
               ") пришёл не таким, каким его посчитал модуль. Файл не создан; повторите чтение.";
    case ReadbackResult::LineFailed:
        return with_port_reason("Прошивка не прочитана: передача с модуля Wi-Fi прервалась. Файл не создан; "
                                "проверьте кабель и повторите чтение.");
    case ReadbackResult::Unsavable:
        return "Прошивка не прочитана: файл не записать (" + reason + "). Выберите другую папку или имя файла.";
    case ReadbackResult::NotSaved:
        return "Прошивка прочитана, но файл не записан: " + reason + ". Выберите другую папку или имя файла.";
    }
    return "";
}

ReadbackOutcome run_module_readback(const std::string& port, int copy, const std::string& file,
                                    UpdateFrontEnd& front_end) {
    std::string unsavable;
    // Asked before anything else, so that an unusable file name ends the run before the module is
    // disturbed. Saving can still fail at the end, which is NotSaved.
    if (!file_can_be_saved(file, unsavable)) return fail(front_end, ReadbackResult::Unsavable, copy, 0, unsavable);
    serialport_forget_open_failure();
    loader_failure_clear();
    const uint32_t offset = readback_copy_offset(copy);
    LoaderProgress* bar = front_end.progress();
    if (bar) {
        bar->setPosition(0);
        bar->phase(LoaderPhase::Connecting);
    }
    diag_log(DIAG_NOTICE, "read-back of copy %d (0x%06X) into %s", copy, offset, file.c_str());
    if (open_session_with_flash(port) != FlashSession::Attached) {
        espcomm_close();
        return fail(front_end, ReadbackResult::NoSession, copy);
    }

    // The reader first: it finds the used length itself and sends only
    // that, so no digest of an erased sector crosses the line.
    if (bar) {
        bar->phase(LoaderPhase::Reading);
        // Planned for the whole copy at first, as the used length is not known yet; the callback
        // below plans again once it is.
        bar->plan(readingWork(kReadbackCopyLength));
    }
    // The lambda limits the life of `installed` to the read itself; it is gone before the session
    // is ended or the loader restarted.
    ReadBack back = [&] {
        ProgressInstalled installed(bar);
        return espcomm_read_flash(offset, kReadbackCopyLength, [bar](uint32_t used) {
            if (bar) bar->plan(readingWork(used));
        });
    }();
    switch (back.result) {
    case ReaderResult::Read: break;
    case ReaderResult::Silent: endSession(); return fail(front_end, ReadbackResult::ReaderSilent, copy);
    case ReaderResult::FlashFailed: endSession(); return fail(front_end, ReadbackResult::FlashFailed, copy);
    case ReaderResult::Failed: endSession(); return fail(front_end, ReadbackResult::LineFailed, copy);
    }
    const uint32_t used = static_cast<uint32_t>(back.bytes.size());
    diag_log(DIAG_NOTICE, "copy %d: %u bytes up to its last sector not erased", copy, used);
    // An empty copy leaves here, so no region of zero length goes to the hasher and no empty file
    // is saved.
    if (used == 0) {
        endSession();
        return fail(front_end, ReadbackResult::Empty, copy);
    }

    // Then each sector checked against the module's own digest of it, taken
    // by a read of its own: the reader keeps the module until it is restarted.
    if (bar) bar->phase(LoaderPhase::Connecting);
    // Both calls must succeed, and zero from espcomm_flash_begin means it did not.
    if (!espcomm_restart_loader() || espcomm_flash_begin(0, 0) == 0) {
        diag_log(DIAG_ERROR, "the loader did not restart after the flash reader");
        espcomm_close();
        return fail(front_end, ReadbackResult::NoSession, copy);
    }
    if (bar) {
        bar->phase(LoaderPhase::Comparing);
        bar->plan(hashingWork(used));
    }
    // Covers exactly the bytes that were read, from the same offset, so sector `i` of the digests
    // is sector `i` of `back.bytes`.
    const std::array<FlashRegion, 1> region = {FlashRegion{offset, used}};
    const std::optional<std::vector<RegionDigests>> held = [&] {
        ProgressInstalled installed(bar);
        return espcomm_hash_sectors(region);
    }();
    // Ended before the answer is looked at, so the module is sent back to its firmware whether or
    // not the hasher replied.
    endSession();
    if (!held) return fail(front_end, ReadbackResult::HasherSilent, copy);
    for (uint32_t i = 0; i < sectors_of(used); ++i) {
        const uint32_t start = i * kFlashSectorSize;
        // The last piece is cut to what remains, so the digest never reads past the end of
        // `back.bytes`.
        const uint32_t size = std::min(kFlashSectorSize, used - start);
        if ((*held)[0].sectors[i] != md5_of(back.bytes.data() + start, size)) {
            diag_log(DIAG_ERROR, "sector %u differs from its digest", i);
            // The first sector that differs ends the run; nothing is saved, not even the sectors
            // that matched.
            return fail(front_end, ReadbackResult::SectorDiffers, copy, i);
        }
    }

    std::string reason;
    // Reached only when every sector has matched its digest.
    if (!save_whole_file(file, back.bytes, reason)) return fail(front_end, ReadbackResult::NotSaved, copy, 0, reason);
    // Taken over the same bytes that were just saved, so the MD5 shown is that of the file's
    // contents.
    ReadbackOutcome outcome{ReadbackResult::Saved, used, md5_of(back.bytes.data(), back.bytes.size())};
    if (bar) bar->setPosition(0);
    front_end.showMessage(readback_saved_text(file, copy, outcome.size, outcome.md5));
    return outcome;
}
