#include "loader/raw_update.h"

#include <array>
#include <optional>
#include <vector>

#include "link/diag.h"
#include "link/serialport.h"
#include "loader/flash_upload.h"
#include "loader/flash_verify.h"
#include "loader/loader_failure.h"
#include "loader/raw_image.h"
#include "loader/session.h"
#include "loader/stop_request.h"
#include "loader/update_stop.h"

namespace {

constexpr std::array<uint32_t, 2> kCopyOffsets = {kRawImageFirstOffset, kRawImageSecondOffset};

// One copy: the bytes read before, or the file when it could not be read.
int uploadCopy(const std::optional<RawImage>& image, const std::string& image_path) {
    if (!image) return espcomm_upload_file(image_path.c_str());
    return espcomm_upload_file_contents(image->bytes.data(), static_cast<uint32_t>(image->bytes.size()),
                                        image_path.c_str());
}

// The port did not open or the device went away meanwhile: why, or "".
std::string portReason() {
    const std::string reason = serialport_open_failure_text();
    return reason.empty() ? serialport_device_lost_text() : reason;
}

std::string withLine(const std::string& message, const std::string& reason) {
    return reason.empty() ? message : message + "\n" + reason;
}

// A failure's message, with the line that says why: the port, or else what
// the module did while copy 0 or 1 was written.
std::string withReason(const char* message, int copy = 0) {
    const std::string reason = portReason();
    return withLine(message, reason.empty() ? loader_failure_reason(loader_failure(), copy) : reason);
}

enum class CopiesCheck { Passed, Mismatched, NoReply, Stopped };

// Both copies checked on the module; a mismatch is logged and shown, a
// missing reply only logged (what it means depends on what came before).
CopiesCheck checkCopies(const std::optional<RawImage>& image, const std::string& image_path, UpdateFrontEnd& front_end) {
    FlashVerification check;
    if (image)
        check = espcomm_verify_copies(image->bytes.data(), static_cast<uint32_t>(image->bytes.size()), kCopyOffsets);
    else
        diag_log(DIAG_ERROR, "image %s was not read: nothing to verify against", image_path.c_str());
    if (check.passed()) return CopiesCheck::Passed;
    if (!check.replied && loader_stop_point() == LoaderStopPoint::BeforeProgram) return CopiesCheck::Stopped;
    if (!check.replied) {
        diag_log(DIAG_ERROR, "the copies could not be verified");
        return CopiesCheck::NoReply;
    }
    diag_log(DIAG_ERROR, "verification of the copies failed");
    front_end.showFailure(raw_verify_mismatch_message(check.mismatched));
    return CopiesCheck::Mismatched;
}

const unsigned char kWrun[4] = {'W', 'R', 'U', 'N'};

}  // namespace

void finish_raw_update(UpdateFrontEnd& front_end, const std::string& message, RawUpdateResult result) {
    espcomm_reset();
    front_end.ending(result);
    if (result != RawUpdateResult::Success)
        front_end.showFailure(message);
    else
        front_end.showMessage(message);
    // The device is told twice; the second "WRUN" goes out after the user
    // has closed the message.
    serialport_write_raw(kWrun, sizeof kWrun);
    espcomm_close();
    if (LoaderProgress* progress = front_end.progress()) progress->setPosition(0);
}

std::string raw_update_failure_message(int copy) {
    return withReason(copy == 0 ? kRawUpdateFirstFailed : kRawUpdateSecondFailed, copy);
}

std::string with_port_reason(const std::string& message) { return withLine(message, portReason()); }

std::string raw_verify_mismatch_message(const std::vector<int>& copies) {
    const std::string text = "Проверка прошивки не прошла: ";
    if (copies.size() > 1) return text + "обе копии не совпадают";
    return text + (copies.empty() || copies[0] == 0 ? "первая" : "вторая") + " копия не совпадает";
}

RawUpdateResult run_raw_update(const std::string& port, const std::string& image_path, UpdateFrontEnd& front_end,
                               RawUpdateVerify verify) {
    const std::optional<RawImage> image = read_raw_image(image_path);
    report_image_read(image_path, image, front_end);
    if (image && refuse_raw_image(*image, image_path, front_end)) return RawUpdateResult::Refused;
    serialport_forget_open_failure();
    loader_failure_clear();
    loader_stop_point_clear();

    LoaderProgress* progress = front_end.progress();
    ProgressInstalled installed(progress);
    if (progress) progress->setPosition(0);

    espcomm_set_port(port.c_str());
    espcomm_set_baudrate("9600");
    espcomm_set_chip("esp8266");
    espcomm_set_address("0x001000");
    if (!uploadCopy(image, image_path)) {
        if (loader_stop_point() != LoaderStopPoint::None)
            return stop_update(front_end, loader_stop_point() == LoaderStopPoint::BeforeErase
                                              ? StoppedWith::NothingWritten
                                              : StoppedWith::FirstCopyPartly);
        espcomm_close();
        front_end.showFailure(raw_update_failure_message(0));
        return RawUpdateResult::FirstCopyFailed;
    }

    // The same image once more into the same session: no new synchronisation.
    espcomm_set_address("0x101000");
    if (!uploadCopy(image, image_path)) {
        if (loader_stop_point() != LoaderStopPoint::None)
            return stop_update(front_end, loader_stop_point() == LoaderStopPoint::BeforeErase
                                              ? StoppedWith::FirstCopyWritten
                                              : StoppedWith::SecondCopyPartly);
        espcomm_close();
        front_end.showFailure(raw_update_failure_message(1));
        return RawUpdateResult::SecondCopyFailed;
    }

    if (verify == RawUpdateVerify::On) {
        if (progress) progress->phase(LoaderPhase::Verifying);
        switch (checkCopies(image, image_path, front_end)) {
        case CopiesCheck::Passed: break;
        case CopiesCheck::Mismatched: espcomm_close(); return RawUpdateResult::VerifyFailed;
        case CopiesCheck::Stopped: return stop_update(front_end, StoppedWith::CheckStopped);
        case CopiesCheck::NoReply:
            // Every block was acknowledged: the module runs what was written.
            // The message says what the module did; only the port's reason is added.
            finish_raw_update(front_end, with_port_reason(kRawUpdateWrittenNotVerified),
                              RawUpdateResult::WrittenNotVerified);
            return RawUpdateResult::WrittenNotVerified;
        }
    }

    finish_raw_update(front_end);
    return RawUpdateResult::Success;
}

FlashSession open_session_with_flash(const std::string& port) {
    espcomm_set_port(port.c_str());
    espcomm_set_baudrate("9600");
    espcomm_set_chip("esp8266");
    if (!espcomm_open()) {
        diag_log(DIAG_ERROR, "espcomm_open failed");
        return FlashSession::NotOpened;
    }
    // The ROM's flash routines need the flash attached, which a begin
    // request does; one that announces nothing erases nothing.
    if (espcomm_flash_begin(0, 0) == 0) {
        diag_log(DIAG_WARNING, "espcomm_send_command(FLASH_DOWNLOAD_BEGIN) failed");
        return FlashSession::NotAttached;
    }
    return FlashSession::Attached;
}

RawVerifyResult run_raw_verify(const std::string& port, const std::string& image_path, UpdateFrontEnd& front_end) {
    const std::optional<RawImage> image = read_raw_image(image_path);
    report_image_read(image_path, image, front_end);
    if (!image) {
        diag_log(DIAG_ERROR, "failed to read %s", image_path.c_str());
        front_end.showFailure(kRawImageUnreadable);
        return RawVerifyResult::Refused;
    }
    if (refuse_raw_image(*image, image_path, front_end)) return RawVerifyResult::Refused;
    loader_failure_clear();
    loader_stop_point_clear();

    if (open_session_with_flash(port) != FlashSession::Attached) {
        front_end.showFailure(withReason(kRawVerifyNoSession));
        espcomm_close();
        return RawVerifyResult::NoSession;
    }

    const CopiesCheck check = checkCopies(image, image_path, front_end);
    // Nothing was written: the module goes back to its firmware either way.
    espcomm_reset();
    espcomm_close();
    switch (check) {
    case CopiesCheck::Passed: break;
    case CopiesCheck::Mismatched: return RawVerifyResult::Failed;
    case CopiesCheck::Stopped: front_end.showMessage(kRawVerifyStopped); return RawVerifyResult::Stopped;
    case CopiesCheck::NoReply:
        front_end.showFailure(with_port_reason(kRawVerifyNotChecked));
        return RawVerifyResult::NotChecked;
    }
    front_end.showMessage(kRawVerifyPassed);
    return RawVerifyResult::Verified;
}
