// What the Windows window's diagnostic terminal costs while the device is
// silent: pelorus-wifi-update.exe under Wine (on an X server of its own)
// with F1 pressed on a simulated device linked in as a COM port; once the
// greeting is over, the window process's processor time (user and system,
// all its threads, as the kernel counts it) over the wall time. Goal: at
// most 0.005.
//
// Wine's GetProcessTimes asked from another process does not move while
// that process runs, so the kernel's count is read instead.
//
// Usage: windows_idle_bench [SECONDS]  (default 20)
#include "cli_run.h"
#include "sim/device.h"
#include "wine_com_port.h"
#include "wine_window.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// User and system time of process `pid` so far, in seconds.
double processorSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which may hold spaces.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    WineDesktop desktop(PELORUS_BENCH_WINE_PREFIX);
    sim::Device device;
    device.start();
    WineComPort com(device.slavePath(), winePrefix());
    RunningWindow window;

    // F1, and the terminal kept open well past the measurement.
    CliSetup setup;
    setup.program = {PELORUS_BENCH_WINE, PELORUS_BENCH_DRIVER_EXE};
    setup.env = wineEnv();
    CliProcess driver({"terminal", com.name(), std::to_string((seconds + 5) * 1000)}, setup);
    const std::string greeting = "WRUNTST\r\nTST\r\n";
    if (!device.waitUntil([&] { return device.received().size() >= greeting.size(); }, 60s)) {
        std::fprintf(stderr, "windows_idle_bench: the terminal did not greet the device\n");
        return 1;
    }
    // The answer to the last line is shown; from now on the device is silent.
    std::this_thread::sleep_for(1s);
    const auto start = std::chrono::steady_clock::now();
    const double used_before = processorSeconds(window.pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double used = processorSeconds(window.pid()) - used_before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    driver.waitAtMost(30s);

    const double ratio = used / wall;
    std::printf("terminal open, device silent, %.0f s: window's processor time / wall time = %.5f "
                "(%.2f of the 0.005 goal; one clock tick is %.5f)\n",
                wall, ratio, ratio / 0.005, 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK)) / wall);
    return 0;
}
