// Several devices in the time of one: pelorus-wifi flash on four devices at
// once against one device alone.
//
// Starts pelorus-sim processes paced as a 9600-baud line, flashes an image
// (8 KiB unless a size is given) through one of them with `flash --port P`,
// then through four with `flash --port P1 ... --port P4`, and prints
// `ratio:`, the four devices' wall time over the one's (target at most
// 1.15), and the processor time of pelorus-wifi and its device processes
// over the wall time of the four (target at most 0.05). The simulators'
// own time is not counted: they stand for the devices.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

// A simulator paced as a 9600-baud line; its terminal's path.
struct Simulator {
    pid_t pid = -1;
    std::string port;
};

Simulator startSimulator() {
    int out[2];
    if (pipe(out) != 0) return {};
    Simulator sim;
    sim.pid = spawnQuietly({PELORUS_SIM_PATH, "--line-rate", "9600"}, out[1]);
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') sim.port += c;
    close(out[0]);
    return sim;
}

void stop(const std::vector<Simulator>& sims) {
    for (const Simulator& sim : sims) kill(sim.pid, SIGTERM);
    for (const Simulator& sim : sims) waitpid(sim.pid, nullptr, 0);
}

double processorSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Run {
    bool ok = false;
    double wall = 0;
    double processor = 0;  // pelorus-wifi and the processes it started
};

// Reaps only the tool, so the children's usage is the tool's alone.
Run flash(const std::vector<Simulator>& sims, const std::string& image) {
    std::vector<std::string> args = {PELORUS_WIFI_PATH, "flash"};
    for (const Simulator& sim : sims) args.insert(args.end(), {"--port", sim.port});
    args.push_back(image);
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawnQuietly(args, -1);
    int status = 0;
    waitpid(pid, &status, 0);
    Run run;
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_CHILDREN, &after);
    run.processor = processorSeconds(after) - processorSeconds(before);
    run.ok = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t size = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 8192;
    BenchImageFile file(benchImage(size));
    if (!file.ok()) return 1;

    const std::vector<Simulator> one = {startSimulator()};
    const Run alone = flash(one, file.path());
    stop(one);

    std::vector<Simulator> four;
    for (int i = 0; i < 4; ++i) four.push_back(startSimulator());
    const Run together = flash(four, file.path());
    stop(four);

    if (!alone.ok || !together.ok) {
        std::fprintf(stderr, "batch_bench: an update failed (alone %s, four %s)\n", alone.ok ? "ok" : "failed",
                     together.ok ? "ok" : "failed");
        return 1;
    }
    std::printf("image: %zu bytes, one device: %.1f s, four devices at once: %.1f s\n", size, alone.wall,
                together.wall);
    std::printf("ratio: %.3f (target at most 1.15)\n", together.wall / alone.wall);
    std::printf("processor time over wall time, four devices: %.4f (%.2f s of %.1f s; target at most 0.05)\n",
                together.processor / together.wall, together.processor, together.wall);
    return 0;
}
