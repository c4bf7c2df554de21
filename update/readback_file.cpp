/*
 * Saves bytes so that the target name only ever receives a finished file, and tests beforehand
 * whether that can work. Both functions use the same ".part" name beside the target, so the probe
 * tries the very file the save will create.
 */
#include "update/readback_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "link/diag.h"
#include "link/utf8_path.h"

namespace fs = std::filesystem;

bool save_whole_file(const std::string& path, std::span<const unsigned char> bytes, std::string& reason) {
    const fs::path target = path_from_utf8(path);
    fs::path part = target;
    part += ".part";
    std::error_code error;
    {
        // The block ends the stream's life before the rename, since Windows may refuse to rename
        // an open file. The flush comes before the last check because a full disk may show only
        // when buffered bytes go out.
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (out) out.flush();
        if (!out) {
            diag_log(DIAG_ERROR, "cannot write %s", utf8_from_path(part).c_str());
            reason = "нет доступа к папке или диск заполнен";
            out.close();
            fs::remove(part, error);
            return false;
        }
    }
    fs::rename(part, target, error);
    if (error) {
        diag_log(DIAG_ERROR, "cannot rename %s: %s", utf8_from_path(part).c_str(), error.message().c_str());
        reason = "файл с этим именем нельзя заменить";
        std::error_code ignored;
        fs::remove(part, ignored);
        return false;
    }
    return true;
}

bool file_can_be_saved(const std::string& path, std::string& reason) {
    const fs::path target = path_from_utf8(path);
    // A bare name such as dump.bin has an empty parent path, so the current folder stands in.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        reason = "папки " + utf8_from_path(folder) + " нет";
        return false;
    }
    if (fs::is_directory(target, error)) {
        reason = "под этим именем уже есть папка";
        return false;
    }
    fs::path part = target;
    part += ".part";
    // The temporary stream is closed by the end of this statement, so the probe file can be
    // removed next, whatever the result.
    const bool writable = static_cast<bool>(std::ofstream(part, std::ios::binary | std::ios::trunc));
    fs::remove(part, error);
    if (!writable) {
        diag_log(DIAG_ERROR, "cannot write %s", utf8_from_path(part).c_str());
        reason = "в папку " + utf8_from_path(folder) + " нельзя записать";
        return false;
    }
    return true;
}
