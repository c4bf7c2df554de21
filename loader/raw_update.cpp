#include "loader/raw_update.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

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

// The image as it will be written: read once, at most one byte beyond the
// limit, so the check holds for the very bytes both copies are made of.
// Nothing when it cannot be read; the upload then reports that.
struct Image {
    std::vector<unsigned char> bytes;
    unsigned long long file_size = 0;  // for the log when it is too large
};

std::optional<Image> readImage(const std::string& image_path) {
    std::FILE* file = std::fopen(image_path.c_str(), "rb");
    if (!file) return std::nullopt;
    Image image;
    image.bytes.resize(kRawImageMaxSize + 1);
    const size_t got = std::fread(image.bytes.data(), 1, image.bytes.size(), file);
    const bool failed = std::ferror(file) != 0;
    struct stat info;
    image.file_size = ::fstat(fileno(file), &info) == 0 ? static_cast<unsigned long long>(info.st_size) : got;
    std::fclose(file);
    if (failed) return std::nullopt;
    image.bytes.resize(got);
    return image;
}

// An image that cannot be uploaded twice without the copies overlapping, or
// an empty one, is refused.
bool refuse(const Image& image, const std::string& image_path, UpdateFrontEnd& front_end) {
    if (image.bytes.empty()) {
        diag_log(DIAG_ERROR, "image %s is empty", image_path.c_str());
        front_end.showMessage(kRawImageEmpty);
        return true;
    }
    if (image.bytes.size() > kRawImageMaxSize) {
        diag_log(DIAG_ERROR, "image %s has %llu bytes, more than 0x%06X", image_path.c_str(),
                 std::max<unsigned long long>(image.file_size, image.bytes.size()), kRawImageMaxSize);
        front_end.showMessage(kRawImageTooLarge);
        return true;
    }
    return false;
}

// One copy: the bytes read before, or the file when it could not be read.
int uploadCopy(const std::optional<Image>& image, const std::string& image_path) {
    if (!image) return espcomm_upload_file(image_path.c_str());
    return espcomm_upload_file_contents(image->bytes.data(), static_cast<uint32_t>(image->bytes.size()),
                                        image_path.c_str());
}

}  // namespace

RawUpdateResult run_raw_update(const std::string& port, const std::string& image_path, UpdateFrontEnd& front_end) {
    const std::optional<Image> image = readImage(image_path);
    if (image && refuse(*image, image_path, front_end)) return RawUpdateResult::Refused;

    LoaderProgress* progress = front_end.progress();
    ProgressInstalled installed(progress);
    if (progress) progress->setPosition(0);

    espcomm_set_port(port.c_str());
    espcomm_set_baudrate("9600");
    espcomm_set_chip("esp8266");
    espcomm_set_address("0x001000");
    if (!uploadCopy(image, image_path)) {
        front_end.showMessage(kRawUpdateFirstFailed);
        espcomm_close();
        return RawUpdateResult::FirstCopyFailed;
    }

    // The same image once more into the same session: no new synchronisation.
    espcomm_set_address("0x101000");
    if (!uploadCopy(image, image_path)) {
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
