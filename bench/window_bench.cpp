// Whether the main window stays alive during an update.
//
// Runs the real window offscreen against pelorus-sim --line-rate 9600 (a
// separate process, so its work is not counted here) and, during a .bin and
// during a .rom update started by the flash button, measures the longest gap
// between ticks of a 10 ms timer on the user-interface thread (target at most
// 50 ms) and this process's processor time over the wall time (target at most
// 0.05: a wait loop that spins would give about 1.0).
//
// Usage: window_bench [PELORUS_SIM]  (default: the pelorus-sim built with it)
#include "ui/MainForm.h"
#include "ui/Startup.h"
#include "ui/platform/OpenDialog.h"
#include "ui/platform/ShowMessage.h"
#include "ui/platform/TApplication.h"
#include "ui/platform/TComboBox.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Figures {
    qint64 longest_gap_ms = 0;
    double cpu_over_wall = 0;
    double wall_s = 0;
    QString outcome;
};

// Clicks the flash button with `file` chosen and measures until it returns.
Figures measure(const QString& file) {
    Figures f;
    ScopedFileChooser chooser([&](const QString&) { return std::optional<QString>(file); });
    SetShowMessageHandler([&](const QString& text) { f.outcome += text; });

    QElapsedTimer gap;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] { f.longest_gap_ms = std::max(f.longest_gap_ms, gap.restart()); });
    // The click comes from the event loop, as a user's would.
    QTimer::singleShot(0, [] { Form2->Button1->click(); });

    QElapsedTimer wall;
    const double cpu_start = processSeconds();
    wall.start();
    gap.start();
    ticker.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!f.outcome.isEmpty() && Form2->Button1->isEnabled()) loop.quit();
    });
    poll.start(50);
    loop.exec();
    f.wall_s = double(wall.elapsed()) / 1000.0;
    f.cpu_over_wall = (processSeconds() - cpu_start) / f.wall_s;
    SetShowMessageHandler({});
    return f;
}

bool writeFile(const QString& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path.toStdString(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

void report(const char* what, const Figures& f) {
    std::printf("%s: %s\n", what, f.outcome.toStdString().c_str());
    std::printf("  wall time: %.1f s\n", f.wall_s);
    std::printf("  longest gap between 10 ms ticks: %lld ms (target <= 50)\n", static_cast<long long>(f.longest_gap_ms));
    std::printf("  ratio cpu/wall: %.3f (target <= 0.05)\n", f.cpu_over_wall);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    const QString sim_program = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(PELORUS_SIM_PATH);

    QProcess sim;
    sim.start(sim_program, {"--line-rate", "9600"});
    if (!sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "window_bench: %s did not start\n", sim_program.toStdString().c_str());
        return 1;
    }
    const QString pty = QString::fromLocal8Bit(sim.readLine()).trimmed();

    QTemporaryDir dir;
    std::vector<uint8_t> image(4096);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 37 + (i >> 7));
    std::vector<uint8_t> rom(262 * 8 + 100);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t(i * 11);
    const uint32_t length = uint32_t(rom.size() + 4);
    for (int i = 0; i < 4; ++i) rom.push_back(uint8_t(length >> (8 * i)));
    const QString bin_path = dir.filePath("bench.bin");
    const QString rom_path = dir.filePath("bench.rom");
    if (!writeFile(bin_path, image) || !writeFile(rom_path, rom)) return 1;

    CreateApplicationForms(app);
    Form2->show();
    Form2->ComPorts->setEditText(pty + " (sim)");

    // The loader's diagnostic log is not what is measured.
    std::fflush(stdout);
    const int saved_stdout = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    const Figures bin = measure(bin_path);
    const Figures packaged = measure(rom_path);
    std::fflush(stdout);
    dup2(saved_stdout, 1);
    close(null_fd);
    close(saved_stdout);

    report(".bin update (4096 bytes, twice)", bin);
    report(".rom update (8 blocks and a rest)", packaged);

    sim.terminate();
    sim.waitForFinished(3000);
    app.DestroyForms();
    return 0;
}
