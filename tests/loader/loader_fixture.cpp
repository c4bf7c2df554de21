/*
 * Returns the loader's global state to known values between tests, decodes payload bytes into
 * words, and counts the descriptors this process holds.
 */
#include "loader_fixture.h"

#include <dirent.h>

#include "link/serialport.h"
#include "loader/espcomm.h"
#include "loader/progress.h"
#include "loader/session.h"

void resetLoaderState() {
    StdoutCapture quiet;
    espcomm_close();
    espcomm_syncing = 0;
    espcomm_bulk_transfer = 0;
    espcomm_set_progress(nullptr);
    espcomm_set_chip("esp8266");
    espcomm_set_baudrate("9600");
    espcomm_set_address("0");
}

std::vector<uint32_t> payloadWords(const std::vector<uint8_t>& payload, size_t offset, size_t count) {
    std::vector<uint32_t> words;
    for (size_t i = 0; i < count; ++i) {
        size_t p = offset + 4 * i;
        // A word cut off by the end of the payload is dropped: 10 bytes read from offset 0 with
        // count 4 give two words.
        if (p + 4 > payload.size()) break;
        words.push_back(static_cast<uint32_t>(payload[p]) | static_cast<uint32_t>(payload[p + 1]) << 8 |
                        static_cast<uint32_t>(payload[p + 2]) << 16 | static_cast<uint32_t>(payload[p + 3]) << 24);
    }
    return words;
}

int openDescriptorCount() {
    int count = 0;
    // The directory stream's own descriptor is counted too, so compare two counts, not one with a
    // fixed number.
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count;
}
