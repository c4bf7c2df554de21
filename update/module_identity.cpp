/*
 * Names the firmware in both copies by matching the module's sector digests against images
 * gathered on this computer, then asks for an MD5 where no whole image matched. The order is
 * fixed: images first, then the session, the sector hashes, a loader restart if an MD5 is still
 * wanted, and the release. What is learned gathers in `identity`, while a failure leaves early
 * with a message through the front end.
 */
#include "update/module_identity.h"

#include <array>
#include <optional>

#include "link/diag.h"
#include "link/serialport.h"
#include "loader/erased_sectors.h"
#include "loader/flash_upload.h"
#include "loader/flash_verify.h"
#include "loader/loader_failure.h"
#include "loader/progress.h"
#include "loader/region_md5.h"
#include "loader/sector_programs.h"
#include "loader/session.h"
#include "update/fast_update_work.h"

namespace {

// Indexed by copy, counted from 0 here; `regions`, the digests held and `identity.copies` keep the
// same order.
constexpr std::array<uint32_t, 2> kOffsets = {kRawImageFirstOffset, kRawImageSecondOffset};

// The module back to its firmware, the port freed and the bar at rest.
void release(LoaderProgress* bar) {
    // The reset needs the session, so it comes before the close.
    espcomm_reset();
    espcomm_close();
    if (bar) bar->setPosition(0);
}

// The first reason with any text wins: the port that did not open, then the device that went away,
// then the loader's own failure. With none of them the general sentence stands alone.
std::string noSessionMessage() {
    std::string reason = serialport_open_failure_text();
    if (reason.empty()) reason = serialport_device_lost_text();
    if (reason.empty()) reason = loader_failure_reason(loader_failure(), 0);
    return reason.empty() ? kIdentifyNoSession : std::string(kIdentifyNoSession) + "\n" + reason;
}

}  // namespace

IdentifyResult run_identify(const std::string& port, const std::vector<std::string>& folders,
                            UpdateFrontEnd& front_end, ModuleIdentity& identity, IdentifyDigests digests,
                            const std::string& store_folder) {
    // Reasons left by an earlier run are dropped, or noSessionMessage could quote them for this
    // one.
    serialport_forget_open_failure();
    loader_failure_clear();
    LoaderProgress* bar = front_end.progress();
    ProgressInstalled installed(bar);
    if (bar) {
        bar->setPosition(0);
        bar->phase(LoaderPhase::Connecting);
    }
    // Read before the port is touched: the module waits for no file.
    identity = ModuleIdentity{};
    identity.known = known_images(folders, store_folder);
    diag_log(DIAG_NOTICE, "identifying the module's firmware against %d images",
             static_cast<int>(identity.known.size()));

    if (open_session_with_flash(port) != FlashSession::Attached) {
        const std::string message = noSessionMessage();
        espcomm_close();
        if (bar) bar->setPosition(0);
        front_end.showFailure(message);
        return IdentifyResult::NoSession;
    }
    if (bar) {
        bar->phase(LoaderPhase::Comparing);
        bar->plan(comparison_work(kRawImageMaxSize));
    }
    // Both copies are hashed over their full length, since how much each one uses is known only
    // after match_copy has seen the digests.
    const std::array<FlashRegion, 2> regions = {FlashRegion{kOffsets[0], kRawImageMaxSize},
                                                FlashRegion{kOffsets[1], kRawImageMaxSize}};
    const std::optional<std::vector<RegionDigests>> held = espcomm_hash_sectors(regions);
    if (!held) {
        release(bar);
        front_end.showFailure(with_port_reason(kIdentifyProgramSilent));
        return IdentifyResult::ProgramSilent;
    }
    for (int copy = 0; copy < 2; ++copy)
        identity.copies[copy] = match_copy((*held)[copy], kRawImageMaxSize, identity.known);
    // The regions cover the same length: equal digests, equal bytes.
    identity.agree = (*held)[0].whole == (*held)[1].whole;

    // A copy of a known image whole is named by that image; any other that
    // holds something by the MD5 of its used bytes.
    std::vector<FlashRegion> asked;
    std::vector<int> asked_copies;
    for (int copy = 0; copy < 2; ++copy) {
        const CopyIdentity& c = identity.copies[copy];
        if (c.holds == CopyHolds::Erased || c.whole) continue;
        if (copy == 1 && identity.agree && !asked.empty()) continue;  // the first's digest is the second's
        asked.push_back({kOffsets[copy], c.used});
        // Keeps the copy each request belongs to, as positions can differ: when only the second
        // copy is unknown, `asked` has one entry, and its digest at 0 must go to copy 1.
        asked_copies.push_back(copy);
    }
    if (!asked.empty() && digests == IdentifyDigests::Asked) {
        if (bar) bar->phase(LoaderPhase::Verifying);
        // The hasher keeps the module until the loader is restarted.
        std::optional<std::vector<Md5Digest>> md5;
        // Each step runs only if the one before succeeded, and zero from espcomm_flash_begin
        // counts as failure; whichever fails, `md5` stays empty. By then `identity` already holds
        // the matches, so a caller must go by the result returned.
        if (espcomm_restart_loader() && espcomm_flash_begin(0, 0) != 0) md5 = espcomm_region_md5(asked);
        if (!md5) {
            release(bar);
            front_end.showFailure(with_port_reason(kIdentifyProgramSilent));
            return IdentifyResult::ProgramSilent;
        }
        for (size_t i = 0; i < asked.size(); ++i) identity.copies[asked_copies[i]].md5 = (*md5)[i];
        if (identity.agree && asked_copies.size() == 1 && asked_copies[0] == 0)
            identity.copies[1].md5 = identity.copies[0].md5;
    }
    for (int copy = 0; copy < 2; ++copy) {
        const CopyIdentity& c = identity.copies[copy];
        diag_log(DIAG_NOTICE, "copy %d: %s, %u bytes used", copy,
                 c.image ? identity.known[*c.image].path.c_str()
                         : (c.holds == CopyHolds::Erased ? "erased" : "unknown firmware"),
                 c.used);
    }
    release(bar);
    return IdentifyResult::Answered;
}
