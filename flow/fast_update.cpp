#include "flow/fast_update.h"

#include <array>
#include <optional>
#include <vector>

#include "flow/compressed_runs.h"
#include "flow/fast_update_plan.h"
#include "flow/fast_update_work.h"
#include "link/diag.h"
#include "link/serialport.h"
#include "loader/flash_upload.h"
#include "loader/flash_verify.h"
#include "loader/flash_writer_stream.h"
#include "loader/loader_failure.h"
#include "loader/progress.h"
#include "loader/raw_image.h"
#include "loader/sector_programs.h"
#include "loader/sector_hash_program.h"
#include "loader/session.h"

namespace {

// The front end's bar counts the blocks of all runs together: the flash
// upload's own maximum (two copies of one upload) is not this update's.
class RunsProgress : public LoaderProgress {
public:
    RunsProgress(LoaderProgress& bar, int blocks) : bar_(bar) { bar_.setMaximum(blocks); }
    void setMaximum(int) override {}
    void setPosition(int position) override { bar_.setPosition(position); }
    void step() override { bar_.step(); }
    void pump() override { bar_.pump(); }
    void phase(LoaderPhase phase) override { bar_.phase(phase); }

private:
    LoaderProgress& bar_;
};

// "Ошибка при прошивке 0" or "... 1" with its reason, as the normal update says it.
RawUpdateResult fail(UpdateFrontEnd& front_end, RawUpdateResult result, int copy) {
    const std::string message = raw_update_failure_message(copy);
    // A device that went away after a later open failed is named as well.
    const std::string lost = serialport_device_lost_text();
    front_end.showMessage(lost.empty() || message.find(lost) != std::string::npos ? message : message + "\n" + lost);
    espcomm_close();
    return result;
}

// A program that did not answer wrote nothing of its own: the module goes
// back to its firmware, and the message says what was done.
RawUpdateResult programSilent(UpdateFrontEnd& front_end, RawUpdateResult result, const char* message) {
    finish_raw_update(front_end, with_port_reason(message));
    return result;
}

// Both copies must hold the image: a digest that differs is a failure of its own.
bool copiesMatch(const Md5Digest& first, const Md5Digest& second, const Md5Digest& image, UpdateFrontEnd& front_end) {
    std::vector<int> mismatched;
    const std::array<Md5Digest, 2> found = {first, second};
    for (int copy = 0; copy < 2; ++copy) {
        if (found[copy] == image) continue;
        diag_log(DIAG_ERROR, "copy %d does not match: MD5 %s, expected %s", copy, md5_text(found[copy]).c_str(),
                 md5_text(image).c_str());
        mismatched.push_back(copy);
    }
    if (mismatched.empty()) {
        diag_log(DIAG_NOTICE, "both copies verified: MD5 %s", md5_text(image).c_str());
        return true;
    }
    front_end.showMessage(raw_verify_mismatch_message(mismatched));
    return false;
}

bool writeRuns(const std::vector<unsigned char>& image, const FastUpdatePlan& plan, const std::string& image_path) {
    for (const SectorRun& run : plan.writes) {
        diag_log(DIAG_NOTICE, "writing sectors %d to %d", static_cast<int>(run.first),
                 static_cast<int>(run.first + run.count - 1));
        espcomm_settings.address = kRawImageFirstOffset + run.first * kFlashSectorSize;
        if (!espcomm_upload_file_contents(image.data() + run.first * kFlashSectorSize, run.bytes, image_path.c_str()))
            return false;
    }
    return true;
}

FastUpdateRoute route = FastUpdateRoute::Cheaper;

enum class Sent { Written, Silent, Failed };

// The runs through the flash writer; the module is back in its loader with
// the flash attached after Written.
Sent writeCompressed(const CompressedRuns& runs, LoaderProgress* bar) {
    if (espcomm_flash_begin(0, 0) == 0) return Sent::Failed;
    std::optional<RunsProgress> runs_progress;
    if (bar) runs_progress.emplace(*bar, static_cast<int>(runs.frames.size()));
    ProgressInstalled installed(runs_progress ? &*runs_progress : nullptr);
    switch (espcomm_write_stream(runs.sectors, runs.total, runs.stream, runs.frames)) {
    case WriterResult::Written: break;
    case WriterResult::Silent: return Sent::Silent;
    case WriterResult::Failed: return Sent::Failed;
    }
    // The writer keeps the module until it is restarted.
    if (!espcomm_restart_loader() || espcomm_flash_begin(0, 0) == 0) {
        diag_log(DIAG_ERROR, "the loader did not come back after the flash writer");
        return Sent::Failed;
    }
    return Sent::Written;
}

}  // namespace

RawUpdateResult run_fast_update(const std::string& port, const std::string& image_path, UpdateFrontEnd& front_end) {
    const std::optional<RawImage> read = read_raw_image(image_path);
    if (!read) {
        diag_log(DIAG_ERROR, "failed to read %s", image_path.c_str());
        front_end.showMessage(kRawUpdateFirstFailed);
        return RawUpdateResult::FirstCopyFailed;
    }
    if (refuse_raw_image(*read, image_path, front_end)) return RawUpdateResult::Refused;
    const std::vector<unsigned char>& image = read->bytes;
    const auto size = static_cast<uint32_t>(image.size());
    serialport_forget_open_failure();
    loader_failure_clear();
    LoaderProgress* bar = front_end.progress();
    if (bar) bar->setPosition(0);

    diag_log(DIAG_NOTICE, "fast update of %s: %u bytes", image_path.c_str(), size);
    switch (open_session_with_flash(port)) {
    case FlashSession::Attached: break;
    case FlashSession::NotOpened:
    case FlashSession::NotAttached: return fail(front_end, RawUpdateResult::FirstCopyFailed, 0);
    }
    if (bar) bar->phase(LoaderPhase::Comparing);
    const std::array<FlashRegion, 2> copies = {FlashRegion{kRawImageFirstOffset, size},
                                               FlashRegion{kRawImageSecondOffset, size}};
    const std::optional<std::vector<RegionDigests>> held = espcomm_hash_sectors(copies);
    if (!held) return programSilent(front_end, RawUpdateResult::FirstCopyFailed, kFastUpdateHasherSilent);

    const Md5Digest image_md5 = md5_of(image.data(), image.size());
    const std::vector<Md5Digest> image_sectors = image_sector_digests(image);
    const FastUpdatePlan loader_plan = plan_fast_update(image_sectors, (*held)[0].sectors, (*held)[1].sectors, size,
                                                        kRawImageFirstOffset, kRawImageSecondOffset);
    // The flash writer erases sector by sector: it takes exactly the sectors
    // that differ, compressed, when that costs the line less than the upload.
    const FastUpdatePlan exact_plan = plan_fast_update(image_sectors, (*held)[0].sectors, (*held)[1].sectors, size,
                                                       kRawImageFirstOffset, kRawImageSecondOffset, false);
    CompressedRuns compressed;
    if (!exact_plan.writes.empty()) compressed = compress_runs(image, exact_plan, kRawImageFirstOffset);
    const bool through_writer =
        !compressed.frames.empty() &&
        (route == FastUpdateRoute::Writer ||
         (route == FastUpdateRoute::Cheaper &&
          line_cost_writer(compressed, espcomm_settings.baudrate) <
              line_cost_upload(image, loader_plan, kRawImageFirstOffset, espcomm_settings.baudrate)));
    const FastUpdatePlan& plan = through_writer ? exact_plan : loader_plan;
    uint32_t to_write = 0;
    for (const SectorRun& run : plan.writes) to_write += run.count;
    diag_log(DIAG_NOTICE, "sectors: %d, to write: %d in %d runs, to copy: %d", static_cast<int>(sectors_of(size)),
             static_cast<int>(to_write), static_cast<int>(plan.writes.size()), static_cast<int>(plan.copies.size()));

    if (plan.nothingToDo()) {
        // The module holds the image already: its whole-copy digests say so.
        if (!copiesMatch((*held)[0].whole, (*held)[1].whole, image_md5, front_end)) {
            espcomm_close();
            return RawUpdateResult::VerifyFailed;
        }
        finish_raw_update(front_end, kRawUpdateSucceeded + std::string("\n") + kFastUpdateNothingWritten);
        return RawUpdateResult::Success;
    }

    // The sector hasher left the module in its endless loop.
    if (!espcomm_restart_loader()) {
        diag_log(DIAG_ERROR, "espcomm_open failed");
        return fail(front_end, RawUpdateResult::FirstCopyFailed, 0);
    }
    if (!plan.writes.empty())
        diag_log(DIAG_NOTICE, "compressed: %u bytes to %d (%d frames); sent %s", compressed.total,
                 static_cast<int>(compressed.stream.size()), static_cast<int>(compressed.frames.size()),
                 through_writer ? "compressed through the flash writer" : "as they are, through the loader");
    // The time left is reckoned from the way chosen, from here on.
    if (bar)
        bar->plan(through_writer ? writer_way_work(compressed, plan, size)
                                 : upload_way_work(image, plan, kRawImageFirstOffset));
    if (through_writer) {
        switch (writeCompressed(compressed, bar)) {
        case Sent::Written: break;
        case Sent::Silent: return programSilent(front_end, RawUpdateResult::FirstCopyFailed, kFastUpdateWriterSilent);
        case Sent::Failed: return fail(front_end, RawUpdateResult::FirstCopyFailed, 0);
        }
    } else {
        const int blocks = static_cast<int>((plan.bytesToSend() + LOADER_BLOCK_SIZE - 1) / LOADER_BLOCK_SIZE);
        std::optional<RunsProgress> runs_progress;
        if (bar) runs_progress.emplace(*bar, blocks);
        ProgressInstalled installed(runs_progress ? &*runs_progress : nullptr);
        if (!writeRuns(image, plan, image_path))
            return fail(front_end, RawUpdateResult::FirstCopyFailed, 0);
    }
    // Without a write since the restart the flash is not attached yet (the
    // writer's path attached it after its own restart).
    if (plan.writes.empty() && espcomm_flash_begin(0, 0) == 0) {
        diag_log(DIAG_WARNING, "espcomm_send_command(FLASH_DOWNLOAD_BEGIN) failed");
        return fail(front_end, RawUpdateResult::SecondCopyFailed, 1);
    }
    if (bar) bar->phase(LoaderPhase::Copying);
    const std::optional<CopyDigests> copied =
        espcomm_copy_sectors(kRawImageFirstOffset, kRawImageSecondOffset, size, plan.copies);
    if (!copied) return programSilent(front_end, RawUpdateResult::WrittenNotVerified, kFastUpdateCopierSilent);
    if (!copiesMatch(copied->source, copied->target, image_md5, front_end)) {
        espcomm_close();
        return RawUpdateResult::VerifyFailed;
    }
    finish_raw_update(front_end, kRawUpdateSucceeded + ("\n" + fast_update_written_text(to_write, sectors_of(size))));
    return RawUpdateResult::Success;
}

void fast_update_set_route(FastUpdateRoute chosen) { route = chosen; }

std::string fast_update_written_text(uint32_t sectors_sent, uint32_t sectors) {
    return "По линии передано секторов: " + std::to_string(sectors_sent) + " из " + std::to_string(sectors) +
           "; вторую копию модуль записал сам, обе копии проверены.";
}
