// pelorus-wifi as a user runs it, against the simulated device: exit status,
// the log on standard output, the messages (and, on a terminal, the progress
// bar) on standard error, and what reached the device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "log_text.h"
#include "pty_pair.h"
#include "sim/device.h"

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the program with its standard output in a file and its standard
// error in a file or on `stderr_fd`.
CliRun runCli(const std::vector<std::string>& args, int stderr_fd = -1) {
    char dir_template[] = "/tmp/pelorus-cli-XXXXXX";
    std::string dir = mkdtemp(dir_template);
    std::string out_path = dir + "/out", err_path = dir + "/err";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (stderr_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> argv_text{PELORUS_WIFI_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    CliRun run;
    pid_t pid;
    if (posix_spawn(&pid, PELORUS_WIFI_PATH, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = slurp(out_path);
    run.err = slurp(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    rmdir(dir.c_str());
    return run;
}

Bytes pattern(size_t size) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((i * 131 + 7) ^ (i >> 8));
    return b;
}

class ImageFile {
public:
    ImageFile(const Bytes& bytes, const std::string& name) {
        char dir[] = "/tmp/pelorus-image-XXXXXX";
        dir_ = mkdtemp(dir);
        path_ = dir_ + "/" + name;
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
    }
    ~ImageFile() {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string dir_, path_;
};

Bytes flashAt(const Bytes& flash, uint32_t offset, size_t size) {
    return Bytes(flash.begin() + offset, flash.begin() + offset + static_cast<long>(size));
}

struct CliCase {
    const char* name;
    size_t image_size;
    const char* image_name;
    int error_on_block;
    bool port_by_name;  // "pts/N" rather than "/dev/pts/N"
    bool give_port;
    int status;
    std::string err;
    bool traffic;  // the device hears from the tool
    bool flashed;  // both copies landed
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

const CliCase kCases[] = {
    {"FlashesBothCopies", 5000, "fw.bin", -1, true, true, 0, "Прошивка завершена успешно\n", true, true},
    {"FirstCopyFails", 5000, "fw.bin", 0, false, true, 1, "Ошибка при прошивке 0\n", true, false},
    {"MissingFile", 0, nullptr, -1, false, true, 1, "Файл не найден\n", false, false},
    {"EmptyImage", 0, "fw.bin", -1, false, true, 1, "Файл прошивки пуст\n", false, false},
    {"ImageTooLarge", 0x100001, "fw.bin", -1, false, true, 1,
     "Файл прошивки больше 1048576 байт (0x100000): вторая копия затёрла бы первую\n", false, false},
};

class FlashCommand : public ::testing::TestWithParam<CliCase> {};

TEST_P(FlashCommand, StatusMessagesAndDevice) {
    const CliCase& c = GetParam();
    sim::Options options;
    options.faults.error_on_block = c.error_on_block;
    sim::Device device(options);
    device.start();
    std::string port = device.slavePath();
    if (c.port_by_name) port = port.substr(std::string("/dev/").size());

    const Bytes image = pattern(c.image_size);
    std::unique_ptr<ImageFile> file;
    std::string path = "/nonexistent/fw.bin";
    if (c.image_name) {
        file = std::make_unique<ImageFile>(image, c.image_name);
        path = file->path();
    }
    CliRun run = runCli({"flash", "--port", port, path});

    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(!device.received().empty(), c.traffic);
    const Bytes flash = device.flash();
    if (c.flashed) {
        EXPECT_EQ(flashAt(flash, 0x001000, image.size()), image);
        EXPECT_EQ(flashAt(flash, 0x101000, image.size()), image);
        EXPECT_TRUE(device.waitUntil([&] { return device.countDeviceCommand("WRUN") == 2; }, std::chrono::seconds(2)));
        // The log is the loader's, byte for byte: CR LF lines, bare progress.
        const std::string first = "\tsetting port from  to " + port + "\r\n";
        EXPECT_EQ(run.out.substr(0, first.size()), first);
        const std::string progress = "....." + std::string(74, ' ') + "  [ 100% ]\n";
        EXPECT_EQ(splitLoaderOutput(run.out).progress,
                  "Uploading 5000 bytes from " + path + " to flash at 0x00001000\n" + progress + "Uploading 5000 bytes from " +
                      path + " to flash at 0x00101000\n" + progress);
        const std::string last = "\tflush complete\r\n";
        ASSERT_GE(run.out.size(), last.size());
        EXPECT_EQ(run.out.substr(run.out.size() - last.size()), last);
    } else {
        EXPECT_EQ(flashAt(flash, 0x101000, 4096), Bytes(4096, 0xFF));
    }
    if (!c.traffic && c.image_name == nullptr) {
        EXPECT_EQ(run.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FlashCommand, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CliCase>& info) { return info.param.name; });

TEST(CommandLine, WrongUsageNeverTouchesThePort) {
    sim::Device device;
    device.start();
    ImageFile upper(pattern(100), "FW.BIN");
    ImageFile packaged(pattern(100), "fw.rom");
    ImageFile raw(pattern(100), "fw.bin");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err_begins;
    } cases[] = {
        {{}, 2, "Usage: pelorus-wifi COMMAND"},
        {{"erase"}, 2, "pelorus-wifi: unknown command \"erase\""},
        {{"flash", raw.path()}, 2, "pelorus-wifi flash: no port given (--port PORT)"},
        {{"flash", "--port", device.slavePath()}, 2, "pelorus-wifi flash: no image file given"},
        {{"flash", "--port"}, 2, "pelorus-wifi flash: --port needs a value"},
        {{"flash", "--port", device.slavePath(), upper.path()}, 2,
         "pelorus-wifi flash: the image file must end in \".bin\""},
        {{"flash", "--port", device.slavePath(), packaged.path()}, 2,
         "pelorus-wifi flash: packaged images (.rom) are not written by this command"},
        {{"flash", "--port", device.slavePath(), raw.path(), raw.path()}, 2,
         "pelorus-wifi flash: only one image file can be given"},
        {{"flash", "--speed", "9600"}, 2, "pelorus-wifi flash: unknown option --speed"},
    };
    for (const auto& c : cases) {
        CliRun run = runCli(c.args);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(run.status, c.status) << joined;
        EXPECT_EQ(run.err.substr(0, c.err_begins.size()), c.err_begins) << joined;
        EXPECT_EQ(run.out, "") << joined;
    }
    EXPECT_TRUE(device.received().empty());
}

TEST(CommandLine, HelpExplainsTheCommands) {
    const struct {
        std::vector<std::string> args;
        std::string contains;
    } cases[] = {
        {{"--help"}, "  flash --port PORT FILE.bin"},
        {{"help"}, "Run \"pelorus-wifi COMMAND --help\""},
        {{"flash", "--help"}, "Usage: pelorus-wifi flash --port PORT FILE.bin"},
        {{"flash", "--port", "x", "-h"}, "0x001000 and 0x101000"},
    };
    for (const auto& c : cases) {
        CliRun run = runCli(c.args);
        EXPECT_EQ(run.status, 0) << c.args[0];
        EXPECT_NE(run.out.find(c.contains), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

TEST(CommandLine, ProgressBarOnlyOnATerminal) {
    sim::Device device;
    device.start();
    ImageFile image(pattern(3000), "fw.bin");
    PtyPair terminal;
    int err_fd = ::open(terminal.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(err_fd, 0);
    CliRun run = runCli({"flash", "--port", device.slavePath(), image.path()}, err_fd);
    ::close(err_fd);
    EXPECT_EQ(run.status, 0);
    Bytes shown = terminal.readAvailable(std::chrono::milliseconds(200));
    std::string text(shown.begin(), shown.end());
    // 3 blocks per copy against a maximum of 5: the bar reaches its end.
    EXPECT_NE(text.find("\r[" + std::string(40, '#') + "] 100%"), std::string::npos) << text;
    EXPECT_NE(text.find("\r[" + std::string(8, '#') + std::string(32, '.') + "]  20%"), std::string::npos) << text;
    const std::string message = "Прошивка завершена успешно";
    ASSERT_GE(text.size(), message.size() + 2);
    // The message stands on a line of its own after the bar.
    // (The test's terminal is raw: line feeds arrive as they were written.)
    EXPECT_NE(text.find("100%\n" + message + "\n"), std::string::npos) << text;
}

}  // namespace
