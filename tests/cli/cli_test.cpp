// pelorus-wifi as a user runs it, against the simulated device: exit status,
// nothing on standard output, the messages (and, on a terminal, the progress
// bar) on standard error, the log where --log says, and what reached the
// device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

#include "cli_run.h"
#include "update/fast_update.h"
#include "loader/flash_verify.h"
#include "loader/raw_update.h"
#include "log_text.h"
#include "program_builds.h"
#include "pty_pair.h"
#include "rom_image.h"
#include "sim/device.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kOldFlash = 0x3C;

Bytes flashAt(const Bytes& flash, uint32_t offset, size_t size) {
    return Bytes(flash.begin() + offset, flash.begin() + offset + static_cast<long>(size));
}

struct CliCase {
    const char* name;
    size_t image_size;
    const char* image_name;
    bool image_is_folder;
    int error_on_block;
    bool port_by_name;  // "pts/N" rather than "/dev/pts/N"
    bool give_port;
    int status;
    std::string err;
    bool traffic;  // the device hears from the tool
    bool flashed;  // both copies landed
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

// The start of the --log file's outcome: every line the user read, then the
// exit status (the time taken follows).
std::string outcomeOf(const std::string& err, int status) {
    std::string outcome;
    std::string prefix = "# Итог: ";
    for (size_t start = 0, end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
        outcome += prefix + err.substr(start, end - start) + "\r\n";
        prefix = "#       ";
    }
    return outcome + "# Код завершения: " + std::to_string(status) + "\r\n# Длительность: ";
}

const CliCase kCases[] = {
    {"FlashesBothCopies", 5000, "fw.bin", false, -1, true, true, 0, "Прошивка завершена успешно\n", true, true},
    {"FirstCopyFails", 5000, "fw.bin", false, 0, false, true, 1, "Ошибка при прошивке 0\nМодуль Wi-Fi отказался записать блок 1 из 5 первой копии. Повторите прошивку; если отказ повторяется, флеш-память модуля неисправна.\n", true, false},
    {"MissingFile", 0, nullptr, false, -1, false, true, 1, "Файл не найден\n{file}\n", false, false},
    {"FolderNamedLikeAnImage", 0, "fw.bin", true, -1, false, true, 1, "Файл не найден\n{file}\n", false, false},
    {"EmptyImage", 0, "fw.bin", false, -1, false, true, 1, "Файл прошивки пуст\n", false, false},
    {"ImageTooLarge", 0x100001, "fw.bin", false, -1, false, true, 1,
     "Файл прошивки больше 1048576 байт (0x100000): вторая копия затёрла бы первую\n", false, false},
};

class FlashCommand : public ::testing::TestWithParam<CliCase> {};

TEST_P(FlashCommand, StatusMessagesAndDevice) {
    const CliCase& c = GetParam();
    sim::Options options;
    options.faults.error_on_block = c.error_on_block;
    options.fill_flash = kOldFlash;  // the module holds data everywhere
    sim::Device device(options);
    device.start();
    std::string port = device.slavePath();
    if (c.port_by_name) port = port.substr(std::string("/dev/").size());

    const Bytes image = imagePattern(c.image_size);
    std::unique_ptr<ImageFile> file;
    std::string path = "/nonexistent/fw.bin";
    if (c.image_name) {
        file = std::make_unique<ImageFile>(image, c.image_name, c.image_is_folder);
        path = file->path();
    }
    CliSetup setup;
    setup.keep_log = true;
    CliRun run = runCli({"flash", "--port", port, path}, setup);

    EXPECT_EQ(run.status, c.status);
    std::string err = c.err;
    if (const size_t at = err.find("{file}"); at != std::string::npos) err.replace(at, 6, path);
    EXPECT_EQ(run.err, err);
    // Standard output is for data; an update has none.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(!device.received().empty(), c.traffic);
    const Bytes flash = device.flash();
    if (c.flashed) {
        EXPECT_EQ(flashAt(flash, 0x001000, image.size()), image);
        EXPECT_EQ(flashAt(flash, 0x101000, image.size()), image);
        // The image's two sectors at each place were erased, nothing else.
        for (uint32_t copy : {0x001000u, 0x101000u})
            EXPECT_EQ(flashAt(flash, copy + image.size(), 0x2000 - image.size()), Bytes(0x2000 - image.size(), 0xFF));
        const auto kept = [&](uint32_t from, uint32_t to) {
            return std::count(flash.begin() + from, flash.begin() + to, kOldFlash) == to - from;
        };
        EXPECT_TRUE(kept(0, 0x1000) && kept(0x3000, 0x101000) && kept(0x103000, static_cast<uint32_t>(flash.size())));
        EXPECT_TRUE(device.waitUntil([&] { return device.countDeviceCommand("WRUN") == 2; }, std::chrono::seconds(2)));
        // The log is the loader's, byte for byte: CR LF lines, bare progress.
        const std::string first = "\tsetting port from  to " + port + "\r\n";
        EXPECT_EQ(run.log.substr(0, first.size()), first);
        const std::string progress = "....." + std::string(74, ' ') + "  [ 100% ]\n";
        EXPECT_EQ(splitLoaderOutput(run.log).progress,
                  "Uploading 5000 bytes from " + path + " to flash at 0x00001000\n" + progress + "Uploading 5000 bytes from " +
                      path + " to flash at 0x00101000\n" + progress);
        // The session's end, then only the line that says where the image
        // was kept for the next update.
        const std::string last = "\tflush complete\r\n";
        const size_t session_end = run.log.rfind(last);
        ASSERT_NE(session_end, std::string::npos) << run.log;
        const std::string after = run.log.substr(session_end + last.size());
        EXPECT_TRUE(after.starts_with("image kept as a base for the next update: ")) << after;
        EXPECT_TRUE(after.ends_with("-fw.bin\r\n")) << after;
        EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 1) << after;
    } else {
        EXPECT_EQ(flashAt(flash, 0x101000, 4096), Bytes(4096, kOldFlash));
    }
    // Refused before the update starts: nothing to log.
    if (c.image_name == nullptr || c.image_is_folder) {
        EXPECT_EQ(run.log, "");
    }
    // Around the log's lines, for the file only: what was run and how it ended.
    EXPECT_TRUE(run.log_header.starts_with("# Pelorus Wi-Fi Firmware Update " PELORUS_PROJECT_VERSION "\r\n# Начало: "))
        << run.log_header;
    EXPECT_EQ(run.log_header.find("# Порт: " + port + "\r\n") != std::string::npos, c.traffic) << run.log_header;
    if (c.image_name && !c.image_is_folder) {
        const std::string md5 = md5_text(md5_of(image.data(), image.size()));
        EXPECT_NE(run.log_header.find("# Образ: fw.bin, " + std::to_string(image.size()) + " байт, MD5 " + md5 + "\r\n"),
                  std::string::npos)
            << run.log_header;
    }
    EXPECT_TRUE(run.log_outcome.starts_with(outcomeOf(err, c.status))) << run.log_outcome;
}

INSTANTIATE_TEST_SUITE_P(Table, FlashCommand, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CliCase>& info) { return info.param.name; });

// One number for the package, the programs and the logs' header.
TEST(CommandLine, VersionAnswersOnStandardOutput) {
    const CliRun run = runCli({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "pelorus-wifi " PELORUS_PROJECT_VERSION "\n");
    EXPECT_EQ(run.err, "");
}

TEST(CommandLine, WrongUsageNeverTouchesThePort) {
    sim::Device device;
    device.start();
    ImageFile notes(imagePattern(100), "notes.txt");
    ImageFile raw(imagePattern(100), "fw.bin");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err_begins;
    } cases[] = {
        {{}, 2, "Использование: pelorus-wifi КОМАНДА"},
        {{"erase"}, 2, "pelorus-wifi: неизвестная команда \"erase\""},
        {{"flash", raw.path()}, 2, "pelorus-wifi flash: не указан порт (--port ПОРТ)"},
        {{"flash", "--port", device.slavePath()}, 2, "pelorus-wifi flash: не указан файл образа"},
        {{"flash", "--port"}, 2, "pelorus-wifi flash: после --port нужно значение PORT\n"},
        {{"flash", "--port", "", raw.path()}, 2, "pelorus-wifi flash: не указан порт (--port ПОРТ)"},
        {{"verify", "--port", "", raw.path()}, 2, "pelorus-wifi verify: не указан порт (--port ПОРТ)"},
        {{"settings", "--port", ""}, 2, "pelorus-wifi settings: не указан порт (--port ПОРТ)"},
        {{"terminal", "--port", ""}, 2, "pelorus-wifi terminal: не указан порт (--port ПОРТ)"},
        {{"flash", "--port", device.slavePath(), notes.path()}, 2,
         "pelorus-wifi flash: Файл «notes.txt» не прошивка: выберите файл .bin (образ модуля) или .rom"},
        {{"flash", "--port", device.slavePath(), raw.path(), raw.path()}, 2,
         "pelorus-wifi flash: лишний аргумент «" + raw.path() + "»\n"},
        // The wrong option is named, not the value or the file beside it.
        {{"flash", "--speed", "9600"}, 2, "pelorus-wifi flash: неизвестный параметр --speed\n"},
        {{"flash", "--prot", device.slavePath(), raw.path()}, 2, "pelorus-wifi flash: неизвестный параметр --prot\n"},
        {{"flash", "--port", device.slavePath(), "--verfy=1", raw.path()}, 2,
         "pelorus-wifi flash: неизвестный параметр --verfy\n"},
        {{"flash", "--port", device.slavePath(), raw.path(), "--log"}, 2,
         "pelorus-wifi flash: после --log нужно значение FILE\n"},
        {{"terminal", "--port", device.slavePath(), "--expect", "OK"}, 2,
         "pelorus-wifi terminal: параметр --expect действует только вместе с --self-test\n"},
        {{"terminal", "--port", device.slavePath(), "--baud", "57600"}, 2,
         "pelorus-wifi terminal: --baud: недопустимое значение «57600»\n"},
        {{"terminal", "--port", device.slavePath(), "--baud", "быстро"}, 2,
         "pelorus-wifi terminal: --baud: недопустимое значение «быстро»\n"},
        {{"terminal", "--self-test"}, 2, "pelorus-wifi terminal: не указан --port\n"},
        {{"flash", "--port", device.slavePath(), raw.path(), "--log", "/nonexistent/dir/log"}, 1,
         "pelorus-wifi flash: не удаётся писать журнал обмена /nonexistent/dir/log: No such file or directory"},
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

// flash --verify checks both copies on the module; verify checks a module
// written before without writing. A corrupted copy is a failure, named.
TEST(CommandLine, VerificationCatchesACorruptedCopy) {
    ImageFile file(imagePattern(5000), "fw.bin");
    const struct {
        const char* name;
        int corrupt_flash_at;
        std::vector<std::string> args;  // after "--port PORT"
        int status;
        std::string err;
    } cases[] = {
        {"flash --verify", -1, {"--verify", file.path()}, 0, "Прошивка завершена успешно\n"},
        {"flash --verify, copy 0 corrupted", 0x001000 + 4999, {"--verify", file.path()}, 1,
         "Проверка прошивки не прошла: первая копия не совпадает\n"},
        {"flash without --verify, copy 0 corrupted", 0x001000 + 4999, {file.path()}, 0,
         "Прошивка завершена успешно\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Options options;
        options.faults.corrupt_flash_at = c.corrupt_flash_at;
        sim::Device device(options);
        device.start();
        std::vector<std::string> args{"flash", "--port", device.slavePath()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliRun run = runCli(args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");

        // What the module holds now, checked again without a write.
        CliRun check = runCli({"verify", "--port", device.slavePath(), file.path()});
        const bool corrupted = c.corrupt_flash_at >= 0;
        EXPECT_EQ(check.status, corrupted ? 1 : 0);
        EXPECT_EQ(check.err, corrupted ? "Проверка прошивки не прошла: первая копия не совпадает\n"
                                       : "Проверка прошивки прошла: обе копии совпадают с файлом\n");
        EXPECT_EQ(check.out, "");
    }
}

// Technicians keep images in folders named in Russian, with spaces: the
// image, the package and the log are found, named in the log, and written.
TEST(CommandLine, CyrillicAndSpacesInPaths) {
    sim::Options options;
    options.line_rate = 115200;
    sim::Device device(options);
    device.start();
    const Bytes image = imagePattern(5000);
    ImageFile bin(image, "Прошивки модуля/новая прошивка v2.bin");
    const std::string folder = bin.path().substr(0, bin.path().rfind('/'));
    const std::string log_path = folder + "/журнал обновления.txt";

    CliRun run = runCli({"flash", "--port", device.slavePath(), "--log", log_path, bin.path()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "Прошивка завершена успешно\n");
    EXPECT_EQ(flashAt(device.flash(), 0x001000, image.size()), image);
    EXPECT_EQ(flashAt(device.flash(), 0x101000, image.size()), image);
    std::ifstream log(log_path, std::ios::binary);
    const std::string log_text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(log_text.find("Uploading 5000 bytes from " + bin.path() + " to flash at 0x00101000\n"), std::string::npos);

    CliRun check = runCli({"verify", "--port", device.slavePath(), bin.path()});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.err, "Проверка прошивки прошла: обе копии совпадают с файлом\n");

    const Bytes payload = imagePattern(600);
    ImageFile rom(romImage({}, payload), "Прошивки модуля/пакет для устройства.rom");
    CliRun packaged = runCli({"flash", "--port", device.slavePath(), rom.path()});
    EXPECT_EQ(packaged.status, 0);
    EXPECT_EQ(packaged.err, "Прошивка завершена успешно \n");
    EXPECT_EQ(device.packages(), romBlocks(romImage({}, payload)));
}

// A module that never answers its loader: the port opened, so the reason is
// the module's silence (19 s of it), not the port.
TEST(CommandLine, ASilentModuleIsNamedAsTheReason) {
    sim::Options options;
    options.faults.silent_loader = true;
    sim::Device device(options);
    device.start();
    ImageFile file(imagePattern(100), "fw.bin");
    CliRun run = runCli({"flash", "--port", device.slavePath(), file.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Ошибка при прошивке 0\nМодуль Wi-Fi не ответил на подключение: устройство на связи, но модуль молчит. Отключите устройство от USB, подключите снова и повторите; если не поможет, модуль не установлен или неисправен.\n");
}

// Names as technicians write them: the end counts in any letter case.
TEST(CommandLine, UpperCaseImageNamesAreImages) {
    sim::Options options;
    options.line_rate = 115200;
    sim::Device device(options);
    device.start();
    const Bytes image = imagePattern(3000);
    ImageFile bin(image, "FW.BIN");
    CliRun raw = runCli({"flash", "--port", device.slavePath(), bin.path()});
    EXPECT_EQ(raw.status, 0);
    EXPECT_EQ(raw.err, "Прошивка завершена успешно\n");
    EXPECT_EQ(flashAt(device.flash(), 0x101000, image.size()), image);

    const Bytes payload = imagePattern(600);
    ImageFile rom(romImage({}, payload), "PAKET.Rom");
    CliRun packaged = runCli({"flash", "--port", device.slavePath(), rom.path()});
    EXPECT_EQ(packaged.status, 0);
    EXPECT_EQ(packaged.err, "Прошивка завершена успешно \n");
    EXPECT_EQ(device.packages(), romBlocks(romImage({}, payload)));
}

// flash --fast over a module that holds old data writes both copies; run
// again it sends no flash block at all; a copy that does not hold is a
// failure, named.
TEST(CommandLine, FastUpdateWritesOnlyWhatDiffers) {
    ImageFile file(imagePattern(9001), "fw.bin");
    ImageFile packaged(imagePattern(100), "fw.rom");
    const struct {
        const char* name;
        int corrupt_copy_at;
        std::vector<std::string> files;  // one run each, one device
        int status;
        std::string err;
        size_t data_blocks;  // flash blocks over the line, all runs together
    } cases[] = {
        {"new image, then again", -1, {file.path(), file.path()}, 0, "Прошивка завершена успешно\n", 9},
        {"copy does not hold", 0x101000 + 6000, {file.path()}, 1, "Проверка прошивки не прошла: вторая копия не совпадает\n", 9},
        {"packaged image", -1, {packaged.path()}, 2, "pelorus-wifi flash: --fast записывает только образы .bin", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Options options;
        options.fill_flash = kOldFlash;
        options.faults.corrupt_copy_at = c.corrupt_copy_at;
        sim::Device device(options);
        device.start();
        std::string last_err;
        for (const std::string& path : c.files) {
            CliRun run = runCli({"flash", "--fast", "--port", device.slavePath(), path});
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
            EXPECT_EQ(run.out, "");
            last_err = run.err;
        }
        // Run again, the update says it found the image in place.
        if (c.files.size() == 2) {
            EXPECT_EQ(last_err, "Прошивка завершена успешно\nМодуль уже хранил этот образ: ничего не записано, обе "
                                "копии проверены.\n");
        }
        const auto requests = device.requests();
        EXPECT_EQ(static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                                    [](const sim::Request& r) { return r.command == 0x03; })),
                  c.data_blocks);
        if (c.status == 0) {
            const Bytes flash = device.flash();
            EXPECT_EQ(flashAt(flash, 0x001000, 9001), imagePattern(9001));
            EXPECT_EQ(flashAt(flash, 0x101000, 9001), imagePattern(9001));
        }
    }
}

// flash --fast --base OLD.bin over a module that holds OLD.bin in both
// copies sends the new build as its difference from it and says so; a
// --base without --fast is wrong usage.
TEST(CommandLine, FastUpdateWithABaseSendsTheDifference) {
    const std::vector<uint8_t> old_build = program_build(160, 0, false), new_build = program_build(160, 700, true);
    ImageFile base(old_build, "wifi-1.4.bin"), file(new_build, "wifi-1.5.bin");
    sim::Options options;
    options.fill_flash = kOldFlash;
    sim::Device device(options);
    device.start();
    ASSERT_TRUE(device.writeFlash(0x001000, old_build));
    ASSERT_TRUE(device.writeFlash(0x101000, old_build));
    CliRun run = runCli({"flash", "--fast", "--base", base.path(), "--port", device.slavePath(), file.path()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.rfind("Прошивка завершена успешно\nРазность от wifi-1.4.bin: по линии передано ", 0), 0u)
        << run.err;
    EXPECT_EQ(run.out, "");
    const Bytes flash = device.flash();
    EXPECT_EQ(flashAt(flash, 0x001000, new_build.size()), new_build);
    EXPECT_EQ(flashAt(flash, 0x101000, new_build.size()), new_build);
    EXPECT_EQ(runCli({"flash", "--base", base.path(), "--port", device.slavePath(), file.path()}).status, 2);
}

// A module that takes a program into RAM but never answers from it (its ROM
// is not the one the programs were made for): the plain update is the same
// as ever; a check that could not be made is no success, but what was
// written is said and the module is sent back to its firmware all the same.
TEST(CommandLine, AModuleThatRunsNoProgramFromRam) {
    sim::Options options;
    options.fill_flash = kOldFlash;
    options.faults.programs_never_run = true;
    sim::Device device(options);
    device.start();
    const Bytes image = imagePattern(5000);
    ImageFile file(image, "fw.bin");
    const struct {
        const char* name;
        std::vector<std::string> args;  // after "--port PORT"
        int status;
        std::string err;
        int wrun;  // "WRUN" sent by this run
    } cases[] = {
        {"flash", {"flash", file.path()}, 0, "Прошивка завершена успешно\n", 2},
        {"flash --verify", {"flash", "--verify", file.path()}, 1, kRawUpdateWrittenNotVerified + std::string("\n"), 2},
        {"verify", {"verify", file.path()}, 1, kRawVerifyNotChecked + std::string("\n"), 1},
        {"flash --fast", {"flash", "--fast", file.path()}, 1, kFastUpdateHasherSilent + std::string("\n"), 2},
    };
    int wrun = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{c.args[0], "--port", device.slavePath()};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        CliRun run = runCli(args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        wrun += c.wrun;
        EXPECT_TRUE(device.waitUntil([&] { return device.countDeviceCommand("WRUN") == wrun; }, std::chrono::seconds(2)))
            << device.countDeviceCommand("WRUN");
        EXPECT_EQ(flashAt(device.flash(), 0x001000, image.size()), image);
        EXPECT_EQ(flashAt(device.flash(), 0x101000, image.size()), image);
    }
}

TEST(CommandLine, HelpExplainsTheCommands) {
    const struct {
        std::vector<std::string> args;
        std::string contains;
    } cases[] = {
        {{"--help"}, "  flash --port PORT FILE.bin"},
        {{"-h"}, "Данные идут в стандартный вывод"},
        {{"help"}, "Подробно о команде: \"pelorus-wifi КОМАНДА --help\""},
        {{"flash", "--help"}, "Использование: pelorus-wifi flash --port PORT FILE.bin"},
        {{"flash", "--port", "x", "-h"}, "0x001000 и 0x101000"},
        {{"flash", "--help"}, "--log FILE пишет журнал обмена"},
        {{"flash", "--help"}, "около 36 минут на МиБ образа"},
        {{"flash", "--help"}, "--fast"},
        {{"flash", "--help"}, "Параметры:"},
        {{"verify", "--help"}, "Использование: pelorus-wifi verify --port PORT FILE.bin"},
        {{"ports", "--help"}, "Ничего не открывается и не отправляется."},
        {{"settings", "--help"}, "Читает настройки"},
        {{"terminal", "--help"}, "Диагностический терминал"},
        {{"terminal", "--help"}, "TEXT только вместе с: --self-test"},
    };
    for (const auto& c : cases) {
        CliRun run = runCli(c.args);
        EXPECT_EQ(run.status, 0) << c.args[0];
        EXPECT_NE(run.out.find(c.contains), std::string::npos) << run.out;
        // In one language: none of CLI11's own labels.
        for (const char* label : {"Needs", "Excludes", "REQUIRED", "Positionals", "Options"})
            EXPECT_EQ(run.out.find(label), std::string::npos) << label << " in " << run.out;
        EXPECT_EQ(run.err, "");
    }
}

// On one terminal the bar and the log would garble each other: the bar is
// drawn when the log goes elsewhere (a file, or nowhere), left out when the
// log is on the screen too.
TEST(CommandLine, ProgressBarOnATerminalUnlessTheLogIsThere) {
    const struct {
        const char* name;
        std::vector<std::string> log_args;
        bool bar;
    } cases[] = {
        {"no log", {}, true},
        {"log in a file", {"--log", "/dev/null"}, true},
        {"log on standard error", {"--log", "-"}, false},
    };
    for (const auto& c : cases) {
        sim::Device device;
        device.start();
        ImageFile image(imagePattern(3000), "fw.bin");
        PtyPair terminal;
        int err_fd = ::open(terminal.slavePath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(err_fd, 0);
        std::vector<std::string> args{"flash", "--port", device.slavePath(), image.path()};
        args.insert(args.end(), c.log_args.begin(), c.log_args.end());
        CliSetup setup;
        setup.stderr_fd = err_fd;
        CliRun run = runCli(args, setup);
        ::close(err_fd);
        EXPECT_EQ(run.status, 0) << c.name;
        Bytes shown = terminal.readAvailable(std::chrono::milliseconds(200));
        std::string text(shown.begin(), shown.end());
        const std::string message = "Прошивка завершена успешно\n";
        if (c.bar) {
            // 3 blocks per copy against a maximum of 5: the bar reaches its end.
            // After the bar the stage and the time left (the window's line),
            // its percentage the bar's.
            EXPECT_NE(text.find("\r[" + std::string(40, '#') + "] Копия 2 из 2 · 100 %"), std::string::npos) << text;
            EXPECT_NE(text.find("\r[" + std::string(8, '#') + std::string(32, '.') + "] Копия 1 из 2 · 20 % · осталось ≈ 6 с"),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("Подключение к модулю…"), std::string::npos) << text;
            // The message stands on a line of its own after the bar.
            // (The test's terminal is raw: line feeds arrive as they were written.)
            // (Blanks cover the rest of the longer line drawn before.)
            const size_t end = text.rfind("Копия 2 из 2 · 100 %");
            const size_t at = text.find("\n" + message);
            ASSERT_NE(end, std::string::npos) << text;
            ASSERT_NE(at, std::string::npos) << text;
            const size_t after = end + std::string("Копия 2 из 2 · 100 %").size();
            EXPECT_EQ(text.substr(after, at - after).find_first_not_of(' '), std::string::npos) << text;
            EXPECT_EQ(text.find("flush complete"), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(text.find("\r["), std::string::npos) << text;
            EXPECT_NE(text.find("\tsetting port from  to " + device.slavePath() + "\r\n"), std::string::npos) << text;
            EXPECT_NE(text.find("\tespcomm_reset\r\n" + message), std::string::npos) << text;
        }
    }
}

// `pelorus-wifi flash --log - 2>&1 | head`: the reader goes away early. The
// update must still finish and both copies land; the writes to the closed
// pipe fail quietly.
TEST(CommandLine, AClosedLogReaderNeverStopsAnUpdate) {
    sim::Device device;
    device.start();
    const Bytes bytes = imagePattern(5000);
    ImageFile image(bytes, "fw.bin");
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ::close(pipe_fds[0]);
    CliSetup setup;
    setup.stderr_fd = pipe_fds[1];
    CliRun run = runCli({"flash", "--port", device.slavePath(), image.path(), "--log", "-"}, setup);
    ::close(pipe_fds[1]);
    EXPECT_EQ(run.status, 0);
    const Bytes flash = device.flash();
    EXPECT_EQ(flashAt(flash, 0x001000, bytes.size()), bytes);
    EXPECT_EQ(flashAt(flash, 0x101000, bytes.size()), bytes);
}

// Packaged images: the same upload as the window's, over the native port.
struct RomCase {
    const char* name;
    size_t payload;
    int no_ask_from_frame;
    bool bad_length;
    bool missing_port;
    int status;
    std::string err;  // "{port}" stands for the port
    size_t blocks_kept;
};

void PrintTo(const RomCase& c, std::ostream* os) { *os << c.name; }

const RomCase kRomCases[] = {
    {"WholeBlocks", 524, -1, false, false, 0, "Прошивка завершена успешно \n", 2},
    {"WholeBlocksAndTheRest", 600, -1, false, false, 0, "Прошивка завершена успешно \n", 3},
    {"NoAnswerToProg", 524, 0, false, false, 1, "Ошибка прошивки...\r\nERROR=10\nЗагрузчик устройства не ответил на «PROG» за 2 с. Проверьте, что выбран "
     "порт устройства Pelorus, что порт не занят терминалом (F1) или другой программой, и что устройство включено; "
     "затем повторите.\n",
     0},
    {"ABlockUnanswered", 262 * 5, 3, false, false, 1, "Ошибка прошивки...\r\nERROR=13\nУстройство не подтвердило блок пакета за 2 с: передача прервалась на "
     "середине. Не отключайте устройство, проверьте кабель USB и повторите прошивку сразу.\n",
     3},
    {"PortMissing", 524, -1, false, true, 1,
     "Ошибка открытия {port}\nПорт {port} не найден: устройство не подключено. Подключите устройство и выберите его "
     "порт заново.\nОшибка прошивки...\r\nERROR=1\n",
     0},
    {"LengthFieldBeyondTheFile", 524, -1, true, false, 1,
     "Файл прошивки повреждён: длина области блоков 5000 (должна быть от 266 до размера файла, 628)\n"
     "Ошибка прошивки...\r\nERROR=3\n",
     0},
};

class FlashPackaged : public ::testing::TestWithParam<RomCase> {};

TEST_P(FlashPackaged, StatusMessagesAndDevice) {
    const RomCase& c = GetParam();
    sim::Options options;
    // A paced line, as the real one is, but faster than its 9600 baud.
    options.line_rate = 115200;
    options.faults.no_ask_from_frame = c.no_ask_from_frame;
    sim::Device device(options);
    device.start();
    const std::string port = c.missing_port ? "/nonexistent/ttyQ" : device.slavePath();

    const Bytes leading = imagePattern(100);
    const Bytes payload = imagePattern(c.payload);
    const Bytes contents = c.bad_length ? romImage(leading, payload, 5000) : romImage(leading, payload);
    ImageFile file(contents, "fw.rom");
    CliRun run = runCli({"flash", "--port", port, file.path()});

    std::string err = c.err;
    for (auto at = err.find("{port}"); at != std::string::npos; at = err.find("{port}")) err.replace(at, 6, port);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.out, "");
    const auto kept = device.packages();
    ASSERT_EQ(kept.size(), c.blocks_kept);
    if (c.status == 0) {
        const Bytes region(contents.begin() + long(leading.size()), contents.end());
        EXPECT_EQ(kept, romBlocks(region));
        EXPECT_EQ(device.received(), romWire(romBlocks(region)));
    }
    if (c.bad_length || c.missing_port) {
        EXPECT_TRUE(device.received().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FlashPackaged, ::testing::ValuesIn(kRomCases),
                         [](const ::testing::TestParamInfo<RomCase>& info) { return info.param.name; });

TEST(CommandLine, PackagedProgressOnATerminal) {
    sim::Options options;
    options.line_rate = 115200;
    sim::Device device(options);
    device.start();
    ImageFile image(romImage({}, imagePattern(262 * 5)), "fw.rom");
    PtyPair terminal;
    int err_fd = ::open(terminal.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(err_fd, 0);
    CliSetup setup;
    setup.stderr_fd = err_fd;
    CliRun run = runCli({"flash", "--port", device.slavePath(), image.path()}, setup);
    ::close(err_fd);
    EXPECT_EQ(run.status, 0);
    Bytes shown = terminal.readAvailable(std::chrono::milliseconds(200));
    std::string text(shown.begin(), shown.end());
    // Five whole blocks: positions 1 to 4 of 4, with the block being sent
    // after the bar, then the message on its own line.
    EXPECT_NE(text.find("\r[" + std::string(10, '#') + std::string(30, '.') + "] Пакет: блок 3 из 5 · осталось ≈ 1 с"),
              std::string::npos)
        << text;
    const std::string last = "\r[" + std::string(40, '#') + "] Пакет: блок 5 из 5";
    const size_t end = text.rfind(last);
    const size_t at = text.find("\nПрошивка завершена успешно \n");
    ASSERT_NE(end, std::string::npos) << text;
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.substr(end + last.size(), at - end - last.size()).find_first_not_of(' '), std::string::npos) << text;
}

}  // namespace
