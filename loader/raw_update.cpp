#include "loader/raw_update.h"

#include <sys/stat.h>

#include "link/diag.h"
#include "link/serialport.h"
#include "loader/flash_upload.h"
#include "loader/session.h"

namespace {

class ProgressInstalled {
public:
    explicit ProgressInstalled(LoaderProgress* progress) : previous_(espcomm_set_progress(progress)) {}
    ~ProgressInstalled() { espcomm_set_progress(previous_); }
    ProgressInstalled(const ProgressInstalled&) = delete;
    ProgressInstalled& operator=(const ProgressInstalled&) = delete;

private:
    LoaderProgress* previous_;
};

// An image that cannot be uploaded twice without the copies overlapping, or
// an empty one, is refused; a file whose size cannot be taken is left to the
// upload, which reports it.
bool refuse(const std::string& image_path, UpdateFrontEnd& front_end) {
    struct stat info;
    if (::stat(image_path.c_str(), &info) != 0) return false;
    const auto size = static_cast<unsigned long long>(info.st_size);
    if (size == 0) {
        diag_log(DIAG_ERROR, "image %s is empty", image_path.c_str());
        front_end.showMessage(kRawImageEmpty);
        return true;
    }
    if (size > kRawImageMaxSize) {
        diag_log(DIAG_ERROR, "image %s has %llu bytes, more than 0x%06X", image_path.c_str(), size,
                 kRawImageMaxSize);
        front_end.showMessage(kRawImageTooLarge);
        return true;
    }
    return false;
}

}  // namespace

RawUpdateResult run_raw_update(const std::string& port, const std::string& image_path, UpdateFrontEnd& front_end) {
    if (refuse(image_path, front_end)) return RawUpdateResult::Refused;

    LoaderProgress* progress = front_end.progress();
    ProgressInstalled installed(progress);
    if (progress) progress->setPosition(0);

    espcomm_set_port(port.c_str());
    espcomm_set_baudrate("9600");
    espcomm_set_chip("esp8266");
    espcomm_set_address("0x001000");
    if (!espcomm_upload_file(image_path.c_str())) {
        front_end.showMessage(kRawUpdateFirstFailed);
        espcomm_close();
        return RawUpdateResult::FirstCopyFailed;
    }

    // The same image once more into the same session: no new synchronisation.
    espcomm_set_address("0x101000");
    if (!espcomm_upload_file(image_path.c_str())) {
        front_end.showMessage(kRawUpdateSecondFailed);
        espcomm_close();
        return RawUpdateResult::SecondCopyFailed;
    }

    espcomm_reset();
    front_end.showMessage(kRawUpdateSucceeded);
    // The device is told twice; the second "WRUN" goes out after the user
    // has closed the message.
    static const unsigned char wrun[4] = {'W', 'R', 'U', 'N'};
    serialport_write_raw(wrun, sizeof wrun);
    espcomm_close();
    if (progress) progress->setPosition(0);
    return RawUpdateResult::Success;
}
