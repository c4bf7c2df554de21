// When the port will not open, `pelorus-wifi flash` says why and what to do,
// on the line after the window's message: no access, busy (naming the
// program that holds it, locked or not), or no port at all. Run against the simulated
// device's pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli_run.h"
#include "port_reader.h"
#include "rom_image.h"
#include "sim/device.h"

namespace {

const char kFirstCopyFailed[] = "Ошибка при прошивке 0\n";

// A pseudo-terminal the program's user may not open: mode 000, and the
// program runs as nobody when the test is root (root ignores the mode).
TEST(PortErrors, PermissionDeniedNamesTheFix) {
    sim::Device device;
    device.start();
    ImageFile image(imagePattern(100), "fw.bin");
    ASSERT_EQ(::chmod(device.slavePath().c_str(), 0), 0);
    CliSetup setup;
    setup.as_unprivileged_user = true;
    CliRun run = runCli({"flash", "--port", device.slavePath(), image.path()}, setup);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, kFirstCopyFailed + std::string("Нет доступа к порту ") + device.slavePath() +
                           ". Установите пакет pelorus-wifi (его правило udev открывает порт устройства вошедшему "
                           "пользователю) и переподключите устройство, или добавьте пользователя в группу dialout "
                           "(sudo usermod -aG dialout $USER) и войдите в систему заново.\n");
    EXPECT_TRUE(device.received().empty());
}

// Another program holds the port (as a terminal program would, with a lock
// on it): the message names that program and its process.
TEST(PortErrors, BusyNamesTheHolder) {
    sim::Device device;
    device.start();
    ImageFile image(imagePattern(100), "fw.bin");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const std::string path = device.slavePath();
    pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::prctl(PR_SET_NAME, "minicom");
        int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        char c = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');

    CliRun run = runCli({"flash", "--port", path, image.path()});
    ::kill(holder, SIGTERM);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, kFirstCopyFailed + std::string("Порт ") + path + " занят другой программой: minicom (PID " +
                           std::to_string(holder) + "). Закройте её и повторите.\n");
    EXPECT_TRUE(device.received().empty());
}

// A program that has the port open without a lock (a script, a terminal
// program that does not lock) would share the line's bytes: every command
// refuses before its first byte ("WPRG", "PROG", "WRUN") with the port's one
// text naming it, after the command's own first line where it has one.
TEST(PortErrors, APlainReaderIsNamedBeforeTheFirstByte) {
    sim::Device device;
    device.start();
    const std::string path = device.slavePath();
    ImageFile bin(imagePattern(100), "fw.bin");
    ImageFile rom(romImage({}, imagePattern(524)), "fw.rom");
    PortReader reader(path, "cat");
    ASSERT_TRUE(reader.opened());
    const std::string busy = "Порт " + path + " занят другой программой: " + reader.named() + ". Закройте её и повторите.\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"flash", "--port", path, bin.path()}, kFirstCopyFailed + busy},
        {{"flash", "--port", path, "--fast", bin.path()}, kFirstCopyFailed + busy},
        {{"flash", "--port", path, rom.path()}, "Ошибка открытия " + path + "\n" + busy + "Ошибка прошивки...\r\nERROR=1\n"},
        {{"settings", "--port", path}, busy},
        {{"terminal", "--port", path, "--self-test"}, busy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const CliRun run = runCli(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_TRUE(device.received().empty());
}

// A port name that names nothing (the device was unplugged), and a path
// that is a plain file, which must not get the protocol written into it.
TEST(PortErrors, MissingPortAndPlainFile) {
    ImageFile image(imagePattern(100), "fw.bin");
    ImageFile plain(std::vector<uint8_t>{'l', 'o', 'g'}, "notes.txt");
    const struct {
        std::string port;
        std::string reason;
    } cases[] = {
        {"ttyACM77", "Порт /dev/ttyACM77 не найден: устройство не подключено. Подключите устройство и выберите его "
                     "порт заново.\n"},
        {plain.path(), plain.path() + " не последовательный порт. Выберите порт устройства.\n"},
    };
    CliSetup setup;
    setup.keep_log = true;
    for (const auto& c : cases) {
        CliRun run = runCli({"flash", "--port", c.port, image.path()}, setup);
        EXPECT_EQ(run.status, 1) << c.port;
        EXPECT_EQ(run.err, kFirstCopyFailed + c.reason);
        // The log keeps its own line for it.
        EXPECT_NE(run.log.find("error: Failed to open " + c.port + "\r\n"), std::string::npos) << run.log;
    }
    struct stat info;
    ASSERT_EQ(::stat(plain.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 3);
}

}  // namespace
