#include "update/fast_update.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "update/compressed_runs.h"
#include "update/difference_base.h"
#include "texts/duration_text.h"
#include "update/fast_update_plan.h"
#include "update/fast_update_work.h"
#include "kept/image_store.h"
#include "texts/russian_plural.h"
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
#include "loader/stop_request.h"
#include "loader/update_stop.h"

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
    front_end.showFailure(lost.empty() || message.find(lost) != std::string::npos ? message : message + "\n" + lost);
    espcomm_close();
    return result;
}

// A program that did not answer wrote nothing of its own: the module goes
// back to its firmware, and the message says what was done.
RawUpdateResult programSilent(UpdateFrontEnd& front_end, RawUpdateResult result, const char* message) {
    finish_raw_update(front_end, with_port_reason(message), result);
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
    front_end.showFailure(raw_verify_mismatch_message(mismatched));
    return false;
}

// `touched`: a run's sectors were erased (a stop before the first run's
// erase leaves the first copy as it was).
bool writeRuns(const std::vector<unsigned char>& image, const FastUpdatePlan& plan, const std::string& image_path,
               bool& touched) {
    for (const SectorRun& run : plan.writes) {
        if (&run != &plan.writes.front()) touched = true;
        diag_log(DIAG_NOTICE, "writing sectors %d to %d", static_cast<int>(run.first),
                 static_cast<int>(run.first + run.count - 1));
        espcomm_settings.address = kRawImageFirstOffset + run.first * kFlashSectorSize;
        if (!espcomm_upload_file_contents(image.data() + run.first * kFlashSectorSize, run.bytes, image_path.c_str())) {
            touched = touched || loader_stop_point() != LoaderStopPoint::BeforeErase;
            return false;
        }
    }
    return true;
}

FastUpdateRoute route = FastUpdateRoute::Cheaper;
UpdateWay went = UpdateWay::Sector;  // the way the last fast update took

std::string baseFile;

enum class Sent { Written, Silent, Failed, BaseDiffers, Stopped };

// Stopped before the first copy was touched, or part way through it.
StoppedWith stoppedInFirstCopy() {
    const LoaderStopPoint point = loader_stop_point();
    return point == LoaderStopPoint::BeforeProgram ? StoppedWith::NothingWritten : StoppedWith::FastFirstPartly;
}

// The runs through the flash writer (with a base: the difference from it);
// the module is back in its loader with the flash attached after Written.
Sent writeCompressed(const CompressedRuns& runs, LoaderProgress* bar, const WriterBase& base = {}) {
    if (espcomm_flash_begin(0, 0) == 0) return Sent::Failed;
    std::optional<RunsProgress> runs_progress;
    if (bar) runs_progress.emplace(*bar, static_cast<int>(runs.frames.size()));
    ProgressInstalled installed(runs_progress ? &*runs_progress : nullptr);
    switch (espcomm_write_stream(runs.sectors, runs.total, runs.stream, runs.frames, base)) {
    case WriterResult::Written: break;
    case WriterResult::Silent: return Sent::Silent;
    case WriterResult::Failed: return Sent::Failed;
    case WriterResult::Stopped: return Sent::Stopped;
    case WriterResult::BaseDiffers:
        // Nothing written: the module goes back to its loader for the way without a base.
        if (!espcomm_restart_loader()) return Sent::Failed;
        return Sent::BaseDiffers;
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
    const auto started = std::chrono::steady_clock::now();
    const std::optional<RawImage> read = read_raw_image(image_path);
    report_image_read(image_path, read, front_end);
    if (!read) {
        diag_log(DIAG_ERROR, "failed to read %s", image_path.c_str());
        front_end.showFailure(kRawUpdateFirstFailed);
        return RawUpdateResult::FirstCopyFailed;
    }
    if (refuse_raw_image(*read, image_path, front_end)) return RawUpdateResult::Refused;
    const std::vector<unsigned char>& image = read->bytes;
    const auto size = static_cast<uint32_t>(image.size());
    serialport_forget_open_failure();
    loader_failure_clear();
    loader_stop_point_clear();
    went = UpdateWay::Sector;
    LoaderProgress* bar = front_end.progress();
    if (bar) bar->setPosition(0);

    diag_log(DIAG_NOTICE, "fast update of %s: %u bytes", image_path.c_str(), size);
    switch (open_session_with_flash(port)) {
    case FlashSession::Attached: break;
    case FlashSession::NotOpened:
    case FlashSession::NotAttached: return fail(front_end, RawUpdateResult::FirstCopyFailed, 0);
    }
    if (bar) {
        bar->phase(LoaderPhase::Comparing);
        bar->plan(comparison_work(size));
    }
    const std::array<FlashRegion, 2> copies = {FlashRegion{kRawImageFirstOffset, size},
                                               FlashRegion{kRawImageSecondOffset, size}};
    const std::optional<std::vector<RegionDigests>> held = [&] {
        // The hasher's reply steps the bar as it comes.
        ProgressInstalled installed(bar);
        return espcomm_hash_sectors(copies);
    }();
    if (!held && loader_stop_point() != LoaderStopPoint::None) return stop_update(front_end, StoppedWith::NothingWritten);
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
    // A next release: its difference from an image the second copy holds
    // whole, when one is found and it costs the line less still.
    std::optional<BaseCandidate> base;
    CompressedRuns difference;
    if (!exact_plan.writes.empty() && route == FastUpdateRoute::Cheaper) {
        std::vector<BaseCandidate> candidates = base_candidates(image_path, baseFile, image_store_folder());
        if (!baseFile.empty() && (candidates.empty() || candidates[0].path != baseFile))
            diag_log(DIAG_WARNING, "the base %s could not be read: going on without it", baseFile.c_str());
        const std::optional<size_t> chosen = choose_base(candidates, (*held)[1].sectors, size);
        if (!baseFile.empty() && !candidates.empty() && candidates[0].path == baseFile && chosen != size_t{0})
            diag_log(DIAG_WARNING, "the base %s does not match the module's second copy: going on without it",
                     baseFile.c_str());
        if (chosen) {
            difference = compress_difference(image, candidates[*chosen].bytes, kRawImageFirstOffset);
            const uint64_t cost = line_cost_writer(difference, espcomm_settings.baudrate);
            const uint64_t without = through_writer ? line_cost_writer(compressed, espcomm_settings.baudrate)
                                                    : line_cost_upload(image, loader_plan, kRawImageFirstOffset,
                                                                       espcomm_settings.baudrate);
            diag_log(DIAG_NOTICE, "difference from %s: %d bytes packed (%d frames), line cost %llu against %llu",
                     candidates[*chosen].path.c_str(), static_cast<int>(difference.stream.size()),
                     static_cast<int>(difference.frames.size()), static_cast<unsigned long long>(cost),
                     static_cast<unsigned long long>(without));
            if (!difference.frames.empty() && cost < without) base = std::move(candidates[*chosen]);
            else diag_log(DIAG_NOTICE, "difference not taken: it costs the line no less");
        }
    }
    went = through_writer ? UpdateWay::Compressed : UpdateWay::Sector;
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
        image_store_keep(image, image_path);
        finish_raw_update(front_end, kRawUpdateSucceeded + std::string("\n") + kFastUpdateNothingWritten);
        return RawUpdateResult::Success;
    }

    // The sector hasher left the module in its endless loop.
    if (bar) bar->phase(LoaderPhase::Connecting);
    if (!espcomm_restart_loader()) {
        diag_log(DIAG_ERROR, "espcomm_open failed");
        return fail(front_end, RawUpdateResult::FirstCopyFailed, 0);
    }
    if (!plan.writes.empty())
        diag_log(DIAG_NOTICE, "compressed: %u bytes to %d (%d frames); sent %s", compressed.total,
                 static_cast<int>(compressed.stream.size()), static_cast<int>(compressed.frames.size()),
                 through_writer ? "compressed through the flash writer" : "as they are, through the loader");
    // The time left is reckoned from the way chosen, from here on.
    const auto planWay = [&] {
        if (!bar) return;
        if (base) {
            // The difference rebuilds every sector of the first copy.
            FastUpdatePlan whole = plan;
            whole.writes = {SectorRun{0, sectors_of(size), size}};
            WorkPlan work = writer_way_work(difference, whole, size);
            work.difference_base = base->name;
            bar->plan(work);
        } else {
            bar->plan(through_writer ? writer_way_work(compressed, plan, size)
                                     : upload_way_work(image, plan, kRawImageFirstOffset));
        }
    };
    planWay();
    std::optional<FastUpdateDifference> sent_difference;  // for the success message's second line
    if (base) {
        went = UpdateWay::Difference;
        const WriterBase held_base{kRawImageSecondOffset, static_cast<uint32_t>(base->bytes.size()),
                                   md5_of(base->bytes.data(), base->bytes.size())};
        switch (writeCompressed(difference, bar, held_base)) {
        case Sent::Written: {
            // What the frames and their answers take on the line at its rate;
            // the module's work meanwhile and around them is the rest of the whole.
            uint64_t line_bytes = 0;
            for (const WriterFrame& frame : difference.frames) line_bytes += writer_frame_line_bytes(difference, frame);
            sent_difference = FastUpdateDifference{base->name, difference.stream.size(),
                                                   static_cast<double>(line_bytes) * 10 /
                                                       std::max(espcomm_settings.baudrate, 1)};
            break;
        }
        case Sent::BaseDiffers:
            base.reset();
            went = through_writer ? UpdateWay::Compressed : UpdateWay::Sector;
            planWay();
            break;
        case Sent::Stopped: return stop_update(front_end, stoppedInFirstCopy());
        case Sent::Silent: return programSilent(front_end, RawUpdateResult::FirstCopyFailed, kFastUpdateWriterSilent);
        case Sent::Failed: return fail(front_end, RawUpdateResult::FirstCopyFailed, 0);
        }
    }
    if (sent_difference) {
        // Every sector of the first copy rewritten from the base and the difference.
    } else if (through_writer) {
        switch (writeCompressed(compressed, bar)) {
        case Sent::Written: break;
        case Sent::Stopped: return stop_update(front_end, stoppedInFirstCopy());
        case Sent::Silent: return programSilent(front_end, RawUpdateResult::FirstCopyFailed, kFastUpdateWriterSilent);
        case Sent::Failed:
        case Sent::BaseDiffers: return fail(front_end, RawUpdateResult::FirstCopyFailed, 0);
        }
    } else {
        const int blocks = static_cast<int>((plan.bytesToSend() + LOADER_BLOCK_SIZE - 1) / LOADER_BLOCK_SIZE);
        std::optional<RunsProgress> runs_progress;
        if (bar) runs_progress.emplace(*bar, blocks);
        ProgressInstalled installed(runs_progress ? &*runs_progress : nullptr);
        bool touched = false;
        if (!writeRuns(image, plan, image_path, touched)) {
            if (loader_stop_point() != LoaderStopPoint::None)
                return stop_update(front_end, touched ? StoppedWith::FastFirstPartly : StoppedWith::NothingWritten);
            return fail(front_end, RawUpdateResult::FirstCopyFailed, 0);
        }
    }
    // Without a write since the restart the flash is not attached yet (the
    // writer's path attached it after its own restart).
    if (plan.writes.empty() && espcomm_flash_begin(0, 0) == 0) {
        diag_log(DIAG_WARNING, "espcomm_send_command(FLASH_DOWNLOAD_BEGIN) failed");
        return fail(front_end, RawUpdateResult::SecondCopyFailed, 1);
    }
    if (bar) bar->phase(LoaderPhase::Copying);
    // The copier checks the first copy before it touches the second.
    const std::optional<CopyDigests> copied =
        espcomm_copy_sectors(kRawImageFirstOffset, kRawImageSecondOffset, size, plan.copies, image_md5);
    if (!copied && loader_stop_point() != LoaderStopPoint::None)
        return stop_update(front_end, plan.writes.empty() && !sent_difference ? StoppedWith::NothingWritten
                                                                               : StoppedWith::FastFirstWritten);
    if (!copied) return programSilent(front_end, RawUpdateResult::WrittenNotVerified, kFastUpdateCopierSilent);
    if (copied->source != image_md5) {
        diag_log(DIAG_ERROR, "the first copy does not match before copying: MD5 %s, expected %s; the second copy left as it was",
                 md5_text(copied->source).c_str(), md5_text(image_md5).c_str());
        front_end.showMessage(kFastUpdateFirstCopyMismatch);
        espcomm_close();
        return RawUpdateResult::VerifyFailed;
    }
    if (!copiesMatch(copied->source, copied->target, image_md5, front_end)) {
        espcomm_close();
        return RawUpdateResult::VerifyFailed;
    }
    image_store_keep(image, image_path);
    const double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    finish_raw_update(front_end, kRawUpdateSucceeded + std::string("\n") +
                                     (sent_difference ? fast_update_difference_text(*sent_difference, whole)
                                                      : fast_update_written_text(to_write, sectors_of(size))));
    return RawUpdateResult::Success;
}

void fast_update_set_base(const std::string& path) { baseFile = path; }

std::string fast_update_difference_text(const FastUpdateDifference& sent, double whole_seconds) {
    return "Разность от " + sent.base_name + ": по линии передано " + russian_count(sent.bytes, kBytesForms) + " за " +
           time_taken_text(sent.line_seconds) + " (вся прошивка заняла " + time_taken_text(whole_seconds) +
           "); вторую копию модуль записал сам, обе копии проверены.";
}

void fast_update_set_route(FastUpdateRoute chosen) { route = chosen; }

UpdateWay fast_update_way() { return went; }

std::string fast_update_written_text(uint32_t sectors_sent, uint32_t sectors) {
    return "По линии передано секторов: " + std::to_string(sectors_sent) + " из " + std::to_string(sectors) +
           "; вторую копию модуль записал сам, обе копии проверены.";
}
