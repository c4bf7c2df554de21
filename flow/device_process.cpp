/*
 * Finds the command-line program beside the running one, and drains a device process's two output
 * pipes at once, handing on its error lines as they come.
 */
#include "flow/device_process.h"

#include <thread>

std::string command_line_beside_own_program() {
#ifdef _WIN32
    const char* const name = "pelorus-wifi.exe";
#else
    const char* const name = "pelorus-wifi";
#endif
    std::string error;
    const std::string self = own_program_path(error);
    // The separator is kept in the result. A path without one, or an unknown path, leaves the bare
    // program name.
    const size_t folder_end = self.find_last_of("\\/");
    return (folder_end == std::string::npos ? std::string() : self.substr(0, folder_end + 1)) + name;
}

void read_device_process(DeviceProcess& process, std::string& output,
                         const std::function<void(const std::string& line)>& line) {
    std::thread output_reader([&process, &output] {
        char buffer[4096];
        int count;
        while ((count = process.readOutput(buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(count));
    });
    std::string pending;
    char buffer[4096];
    int count;
    while ((count = process.readErrors(buffer, sizeof buffer)) > 0) {
        // A read may end in mid-line, so the unfinished rest waits in `pending` for the next one.
        pending.append(buffer, static_cast<size_t>(count));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            line(pending.substr(0, end));
    }
    // The last line may lack its line end; it is still delivered.
    if (!pending.empty()) line(pending);
    // `output` belongs to the reader thread until this join, so `line` must not touch it.
    output_reader.join();
}
