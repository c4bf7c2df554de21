/*
 * Carries text between a batch's parent and a device's process. The parent drains both output
 * pipes at once, while the device's process listens on its standard input for the stop line. Both
 * sides collect bytes in a pending buffer and cut it at each '\n', since one read may end in the
 * middle of a line or hold several.
 */
#include "devices/device_process.h"

#include <thread>

std::string command_line_beside_own_program() {
    const char* const name = kCommandLineProgramFile;
    std::string error;
    const std::string self = own_program_path(error);
    const size_t folder_end = self.find_last_of("\\/");
    return (folder_end == std::string::npos ? std::string() : self.substr(0, folder_end + 1)) + name;
}

// Reads this process's standard input: the count read, 0 at its end. One
// per system (system/posix/device_process.cpp, system/win32/device_process.cpp).
int read_own_input(char* buffer, int size);

// The thread outlives this call, so whatever `on_stop` refers to must stay valid as long as it may
// run. It is called at most once, as the thread ends after it.
void listen_for_stop_request(std::function<void()> on_stop) {
    // Detached: it blocks in a read that nothing else wakes, and the process
    // may end while it does.
    std::thread([on_stop = std::move(on_stop)] {
        std::string pending;
        char buffer[256];
        int count;
        while ((count = read_own_input(buffer, sizeof buffer)) > 0) {
            pending.append(buffer, static_cast<size_t>(count));
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                std::string line = pending.substr(0, end);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line == kStopRequestLine) {
                    on_stop();
                    return;
                }
            }
        }
    }).detach();
}

void read_device_process(DeviceProcess& process, std::string& output,
                         const std::function<void(const std::string& line)>& line) {
    // Until the join below, `output` belongs to this thread, so `line` must not touch it.
    std::thread output_reader([&process, &output] {
        char buffer[4096];
        int count;
        while ((count = process.readOutput(buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(count));
    });
    std::string pending;
    char buffer[4096];
    int count;
    while ((count = process.readErrors(buffer, sizeof buffer)) > 0) {
        pending.append(buffer, static_cast<size_t>(count));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            line(pending.substr(0, end));
    }
    // A last line that the process ended without '\n' is still passed on.
    if (!pending.empty()) line(pending);
    output_reader.join();
}
