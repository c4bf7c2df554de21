// The batch's text work: which ports are the same, the per-device log names,
// a device's command line, its progress lines, the display and the summary,
// and the Windows command line that gives the arguments back unchanged.
#include <gtest/gtest.h>

#include "devices/batch_progress_lines.h"
#include "devices/batch_summary.h"
#include "devices/batch_texts.h"
#include "devices/device_choice.h"
#include "devices/device_log_names.h"
#include "devices/device_report_lines.h"
#include "devices/device_status.h"
#include "devices/windows_command_line.h"
#include "texts/text_columns.h"

namespace {

// The port goes in before the extension, and the extension is looked for in the last part of the
// path alone: the dot in "/var/log.d/flash" belongs to a directory, so the port lands at the very
// end. A leading dot does not start an extension either, which gives ".log-COM7". The device
// prefixes "/dev/" and "\\.\" are dropped and the slashes left inside a port become hyphens, so
// "pts/3" cannot turn into a subdirectory of the log's folder.
TEST(DeviceBatch, LogNameGetsThePortBeforeTheExtension) {
    struct Case {
        const char* log;
        const char* port;
        const char* expected;
    };
    const Case cases[] = {
        {"flash.log", "ttyACM0", "flash-ttyACM0.log"},
        {"flash.log", "/dev/ttyACM0", "flash-ttyACM0.log"},
        {"logs/flash.log", "/dev/pts/3", "logs/flash-pts-3.log"},
        {"/var/log.d/flash", "pelorus-1024", "/var/log.d/flash-pelorus-1024"},
        {"flash.log", "/tmp/sim/a", "flash-tmp-sim-a.log"},
        {".log", "COM7", ".log-COM7"},
        {"C:\\Logs\\flash.log", "\\\\.\\COM12", "C:\\Logs\\flash-COM12.log"},
        {"журнал.txt", "COM3", "журнал-COM3.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(device_log_name(c.log, c.port), c.expected) << c.log << " " << c.port;
}

// A port updated again in one run (a replugged device in a watch) gets a log
// of its own; another run's log or another port starts again at the plain name.
TEST(DeviceBatch, LogNamesOfUpdatesAgainOnAPort) {
    // One object serves all the calls below, because the counts of names already given live in it.
    // The order of the calls is therefore part of the test: the third call is the second for
    // ttyACM0 and gets "-2", the fourth gets "-3", and the ttyACM1 between them does not disturb
    // that count.
    DeviceLogNames names;
    EXPECT_EQ(names.next("flash.log", "ttyACM0"), "flash-ttyACM0.log");
    EXPECT_EQ(names.next("flash.log", "ttyACM1"), "flash-ttyACM1.log");
    EXPECT_EQ(names.next("flash.log", "ttyACM0"), "flash-ttyACM0-2.log");
    EXPECT_EQ(names.next("flash.log", "ttyACM0"), "flash-ttyACM0-3.log");
    // Counting goes by log and port together. COM7 is asked for three times here, but the second
    // time under another log, so only the third call repeats a pair and gets a number.
    EXPECT_EQ(names.next("logs/10-00.log", "COM7"), "logs/10-00-COM7.log");
    EXPECT_EQ(names.next("logs/10-05.log", "COM7"), "logs/10-05-COM7.log");
    EXPECT_EQ(names.next("logs/10-05.log", "COM7"), "logs/10-05-COM7-2.log");
}

// Ports are compared by the device they name, not by their spelling, while the answer is the later
// spelling exactly as it was given: "ttyACM0" followed by "/dev/ttyACM0" reports "/dev/ttyACM0".
// An empty optional means that all the ports differ.
TEST(DeviceBatch, RepeatedPortsUnderTheirNames) {
    struct Case {
        std::vector<std::string> ports;
        // The naming rules are chosen by this argument and not by the host, so the rows for both
        // systems run wherever the test is built.
        bool windows;
        std::optional<std::string> repeated;
    };
    const Case cases[] = {
        {{"ttyACM0", "ttyACM1", "pts/3"}, false, std::nullopt},
        {{"ttyACM0", "ttyACM1", "ttyACM0"}, false, "ttyACM0"},
        {{"ttyACM0", "/dev/ttyACM0"}, false, "/dev/ttyACM0"},
        {{"pts/3", "/dev/pts/3"}, false, "/dev/pts/3"},
        {{"COM3", "COM7"}, true, std::nullopt},
        {{"COM7", "com7"}, true, "com7"},
        {{"COM7", "\\\\.\\COM7"}, true, "\\\\.\\COM7"},
        // Linux names are case-sensitive.
        {{"ttyACM0", "TTYACM0"}, false, std::nullopt},
    };
    // The label takes the first port of the row, so a row added here needs at least one port:
    // front() on an empty vector is undefined.
    for (const Case& c : cases) EXPECT_EQ(repeated_port(c.ports, c.windows), c.repeated) << c.ports.front();
}

// The batch's own options go right after the command and before the caller's arguments. Those can
// hold a "--", after which "-fw.bin" is conventionally an operand and no option; a "--port"
// appended behind it would be taken for an operand too.
TEST(DeviceBatch, DeviceProcessArguments) {
    EXPECT_EQ(device_arguments("flash", "ttyACM0", "f-ttyACM0.log", {"--fast", "--", "-fw.bin"}),
              (std::vector<std::string>{"flash", "--report-progress", "--port", "ttyACM0", "--log", "f-ttyACM0.log",
                                        "--fast", "--", "-fw.bin"}));
    // An empty log name leaves out the whole "--log" pair. Passing the option with an empty value
    // would be a different request.
    EXPECT_EQ(device_arguments("settings", "COM7", "", {"--json"}),
              (std::vector<std::string>{"settings", "--report-progress", "--port", "COM7", "--json"}));
}

// A line ends up in just one of percent, stage and text. One that looks like a progress or phase
// line but does not parse comes back whole as text, so that it can still be shown instead of
// vanishing. A trailing carriage return is removed in both kinds, as the "запись" row and the last
// row show.
TEST(DeviceBatch, ProgressPhaseAndMessageLines) {
    struct Case {
        std::string line;
        std::optional<int> percent;
        const char* stage;
        const char* text;
    };
    // The percent rows sit on the edges of the range: 0 and 100 are taken, -1 and 101 are not.
    // "5x" checks that the number must fill the rest of the line, since a parser that stopped at
    // the first non-digit would report 5.
    const Case cases[] = {
        {"@progress 0", 0, "", ""},
        {"@progress 57", 57, "", ""},
        {"@progress 100", 100, "", ""},
        {"@progress 101", std::nullopt, "", "@progress 101"},
        {"@progress -1", std::nullopt, "", "@progress -1"},
        {"@progress ", std::nullopt, "", "@progress "},
        {"@progress 5x", std::nullopt, "", "@progress 5x"},
        {phase_line(LoaderPhase::Connecting), std::nullopt, "подключение", ""},
        {phase_line(LoaderPhase::Erasing), std::nullopt, "стирание", ""},
        {phase_line(LoaderPhase::Writing) + "\r", std::nullopt, "запись", ""},
        {phase_line(LoaderPhase::Verifying), std::nullopt, "проверка", ""},
        {phase_line(LoaderPhase::Comparing), std::nullopt, "сравнение", ""},
        {phase_line(LoaderPhase::Copying), std::nullopt, "копирование", ""},
        {"@phase sleeping", std::nullopt, "", "@phase sleeping"},
        {"Прошивка завершена успешно", std::nullopt, "", "Прошивка завершена успешно"},
        {"Ошибка прошивки...\r", std::nullopt, "", "Ошибка прошивки..."},
    };
    // All three fields are compared for each row, so a recognised line must also leave the text
    // empty; otherwise it would show up among the device's messages as well.
    for (const Case& c : cases) {
        const DeviceLine line = parse_device_line(c.line);
        EXPECT_EQ(line.percent, c.percent) << c.line;
        EXPECT_EQ(line.stage, c.stage) << c.line;
        EXPECT_EQ(line.text, c.text) << c.line;
    }
}

// A device's process tells its parent how its update went, for the record;
// the parent trusts a success only from a process that exited with 0.
TEST(DeviceBatch, RecordLinesAndTheRecordedOutcome) {
    // The digest is 32 lowercase hexadecimal digits. The same digits in capitals are among the
    // refused lines further down.
    const std::string md5 = "0cc175b9c0f1b6a831c399e269772661";
    // Six ways by four outcomes make 24 round trips through record_line and parse_device_line,
    // which catches a word that one side writes and the other does not know. The lists are kept by
    // hand: a new enumerator is tested only once it is added here.
    for (UpdateWay way : {UpdateWay::Normal, UpdateWay::Sector, UpdateWay::Compressed, UpdateWay::Difference,
                          UpdateWay::Package, UpdateWay::Nothing})
        for (UpdateOutcome outcome : {UpdateOutcome::Success, UpdateOutcome::Failed, UpdateOutcome::WrittenNotChecked,
                                      UpdateOutcome::Stopped}) {
            const DeviceLine line = parse_device_line(record_line(way, outcome, 8192, md5));
            EXPECT_EQ(line.way, way);
            EXPECT_EQ(line.outcome, outcome);
            EXPECT_EQ(line.image_size, 8192u);
            EXPECT_EQ(line.image_md5, md5);
            EXPECT_EQ(line.text, "");
        }
    // The round trips would still pass if writer and parser changed a word together, so the
    // literal lines pin the words and the order of the fields.
    EXPECT_EQ(record_line(UpdateWay::Compressed, UpdateOutcome::WrittenNotChecked, 8192, md5),
              "@record compressed unchecked 8192 " + md5);
    // Without a size and digest the line carries a hyphen for each, which keeps the number of
    // fields the same.
    EXPECT_EQ(record_line(UpdateWay::Nothing, UpdateOutcome::Failed), "@record nothing failed - -");
    EXPECT_EQ(image_line(3, md5), "@image 3 " + md5);
    // What the device's process read reaches its status, from the image
    // line as soon as it is read, and from the record line at its end.
    DeviceStatus status;
    // The size is first 3 from the image line and then 4 from the record line, so the later line
    // replaces the earlier value.
    apply_device_line(status, image_line(3, md5));
    EXPECT_EQ(status.image_size, 3u);
    EXPECT_EQ(status.image_md5, md5);
    // Lines meant for the parent must not join the messages, because those are what the summary
    // prints as the device's outcome.
    EXPECT_TRUE(status.messages.empty());
    apply_device_line(status, record_line(UpdateWay::Normal, UpdateOutcome::Success, 4, ""));
    EXPECT_EQ(status.image_size, 4u);
    // Refused lines, each with one thing wrong: missing fields, a size with a letter behind it, a
    // digest that is too short, a digest in capitals. Nothing of them may be half accepted, and
    // the text returned is the whole line.
    for (const char* line : {"@record compressed", "@record normal success 12x -", "@record normal success 3 abc",
                             "@image", "@image 3", "@image 3 " "0CC175B9C0F1B6A831C399E269772661"})
        EXPECT_EQ(parse_device_line(line).text, line) << line;

    struct Case {
        // What the process itself reported in its record line; empty when it ended without one.
        std::optional<UpdateOutcome> said;
        ProcessEnd end;
        UpdateOutcome recorded;
    };
    // The rows that were signalled, crashed or ended unknown also carry the code 0, so the kind of
    // end has to be looked at before the code. A said success then counts only with a normal exit,
    // and with nothing said an exit with 0 is enough for a success.
    const Case cases[] = {
        {UpdateOutcome::Success, {ProcessEnd::Kind::Exited, 0, ""}, UpdateOutcome::Success},
        {std::nullopt, {ProcessEnd::Kind::Exited, 0, ""}, UpdateOutcome::Success},
        {UpdateOutcome::WrittenNotChecked, {ProcessEnd::Kind::Exited, 1, ""}, UpdateOutcome::WrittenNotChecked},
        {UpdateOutcome::Failed, {ProcessEnd::Kind::Exited, 1, ""}, UpdateOutcome::Failed},
        // Stopped at a safe point as asked: its own word, whatever its status.
        {UpdateOutcome::Stopped, {ProcessEnd::Kind::Exited, 130, ""}, UpdateOutcome::Stopped},
        // Stopped and ended by force before it could say so.
        {std::nullopt, {ProcessEnd::Kind::Signalled, 0, "SIGKILL"}, UpdateOutcome::Failed},
        {std::nullopt, {ProcessEnd::Kind::Crashed, 0, "SIGSEGV"}, UpdateOutcome::Failed},
        {UpdateOutcome::Success, {ProcessEnd::Kind::Unknown, 0, "waitpid: No child processes"}, UpdateOutcome::Failed},
        {UpdateOutcome::Success, {ProcessEnd::Kind::Signalled, 0, "SIGKILL"}, UpdateOutcome::Failed},
    };
    for (const Case& c : cases) {
        DeviceStatus status;
        // The fields are set directly instead of through parsed lines, so a failure here points at
        // the rule that combines them and not at the parser.
        status.outcome = c.said;
        status.end = c.end;
        EXPECT_EQ(recorded_outcome(status), c.recorded) << c.end.name;
    }
}

// A device's row of the record: the image's name from the batch, what its
// process read and said, its whole outcome as the message; the way of a
// process that never said how it went: none when it never wrote.
TEST(DeviceBatch, TheRecordRowOfADevice) {
    // The fields shared by the whole batch come from this row; device_record_row adds what belongs
    // to the one device.
    UpdateRecordRow image_row;
    image_row.image = "/tmp/fw.bin";
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        ProcessEnd end;
        // The arguments handed to device_record_row beside the status. The process that died while
        // writing had none and is recorded as a normal update.
        std::vector<std::string> rest;
        UpdateWay way;
        UpdateOutcome outcome;
        std::string message;
    };
    const std::string md5 = "0cc175b9c0f1b6a831c399e269772661";
    // The first process named its way, so Nothing stands although "--fast" was given. The other
    // two never did, and the phases they reached decide: one got as far as writing and is recorded
    // as Normal, the other died while comparing and is recorded as Nothing. In the first row the
    // two plain lines form the message, joined by a line break, and the image and record lines
    // stay out of it.
    const Case cases[] = {
        {"said all", {image_line(5, md5), "Прошивка завершена успешно", "Модуль уже хранил этот образ.",
                      record_line(UpdateWay::Nothing, UpdateOutcome::Success, 5, md5)},
         {ProcessEnd::Kind::Exited, 0, ""}, {"--fast"}, UpdateWay::Nothing, UpdateOutcome::Success,
         "Прошивка завершена успешно\nМодуль уже хранил этот образ."},
        {"crashed while writing", {image_line(5, md5), phase_line(LoaderPhase::Erasing), phase_line(LoaderPhase::Writing)},
         {ProcessEnd::Kind::Crashed, 0, "SIGSEGV"}, {}, UpdateWay::Normal, UpdateOutcome::Failed,
         "Процесс устройства аварийно завершился (SIGSEGV): работа прервана, повторите её для этого устройства."},
        {"crashed while comparing", {image_line(5, md5), phase_line(LoaderPhase::Comparing)},
         {ProcessEnd::Kind::Crashed, 0, "SIGSEGV"}, {"--fast"}, UpdateWay::Nothing, UpdateOutcome::Failed,
         "Процесс устройства аварийно завершился (SIGSEGV): работа прервана, повторите её для этого устройства."},
    };
    for (const Case& c : cases) {
        DeviceStatus status;
        status.device = {"ttyACM0", "1024"};
        // The lines are applied in the order they were read, and the process's end comes after
        // them with the running time of 12.5 seconds.
        for (const std::string& line : c.lines) apply_device_line(status, line);
        apply_process_end(status, c.end, 12.5);
        const UpdateRecordRow row = device_record_row(status, image_row, c.rest, 1000);
        EXPECT_EQ(row.port, "ttyACM0") << c.name;
        EXPECT_EQ(row.serial, "1024") << c.name;
        EXPECT_EQ(row.image, "/tmp/fw.bin") << c.name;
        // The crashed processes left no record line, so their size and digest can only come from
        // the image line sent at the start.
        EXPECT_EQ(row.image_size, 5u) << c.name;
        EXPECT_EQ(row.image_md5, md5) << c.name;
        EXPECT_EQ(row.way, c.way) << c.name;
        EXPECT_EQ(row.outcome, c.outcome) << c.name;
        EXPECT_EQ(row.message, c.message) << c.name;
        // The row holds the time of the start, reckoned back from the 1000 passed in as the end:
        // less 12.5 seconds this is 988, the half second not counting as a whole one.
        EXPECT_EQ(row.when, 1000 - 12) << c.name;
    }
}

// An item is split into the port and the serial number in the brackets. One without brackets gives
// an empty serial number, which the display and the summary show as a dash.
TEST(DeviceBatch, PortListItems) {
    EXPECT_EQ(device_from_port_list_item("ttyACM0 (SN: 1024)").serial, "1024");
    EXPECT_EQ(device_from_port_list_item("ttyACM0 (SN: 1024)").port, "ttyACM0");
    EXPECT_EQ(device_from_port_list_item("COM7 (SN: 42)").port, "COM7");
    EXPECT_EQ(device_from_port_list_item("COM7").serial, "");
}

// Fills a status without going through lines or a process, for the tests of the texts. Fields it
// does not take, such as the outcome and the stopped text, keep their defaults; a test that needs
// them sets them afterwards. The tests pass -1 as the percent where no progress is known.
DeviceStatus statusOf(BatchDevice device, DeviceState state, int percent, std::vector<std::string> messages,
                      double seconds, std::string stage, ProcessEnd end) {
    DeviceStatus status;
    status.device = std::move(device);
    status.state = state;
    status.percent = percent;
    status.messages = std::move(messages);
    status.seconds = seconds;
    status.stage = std::move(stage);
    status.end = std::move(end);
    return status;
}

// The three values are the kind of end, the exit code and a name. The code tells something for a
// normal exit, the name for the other kinds, where it holds the signal, the crash or the error.
const ProcessEnd kExitedWell{ProcessEnd::Kind::Exited, 0, ""};
const ProcessEnd kExitedFailed{ProcessEnd::Kind::Exited, 1, ""};

// Shared by several tests that pick devices by index, so the order matters: 0 is done, 1 failed
// with two messages, 2 crashed. The last one has the longest port name, which sets the column
// width, and no serial number. Its 3599.6 seconds must round up to 60:00, not to 59:60.
std::vector<DeviceStatus> threeDevices() {
    DeviceStatus done = statusOf({"ttyACM0", "1024"}, DeviceState::Succeeded, 100, {"Прошивка завершена успешно"}, 65.4, "",
                      kExitedWell);
    DeviceStatus lost = statusOf({"ttyACM1", "42"},
                      DeviceState::Failed,
                      31,
                      {"Ошибка при прошивке 0",
                       "Устройство на порту ttyACM1 отключилось. Подключите устройство и повторите."},
                      20,
                      "",
                      kExitedFailed);
    // Its process crashed without a word.
    DeviceStatus crashed = statusOf({"ttyACM10", ""}, DeviceState::Failed, 7, {}, 3599.6, "",
                         {ProcessEnd::Kind::Crashed, 0, "SIGSEGV"});
    return {done, lost, crashed};
}

// Whatever way a device's process ended, the summary says it; only an exit
// with 0 counts as done.
TEST(DeviceBatch, ProcessEndsNamedInTheOutcome) {
    struct Case {
        ProcessEnd end;
        std::vector<std::string> messages;
        bool succeeded;
        std::vector<std::string> outcome;
        // Has a default so that the rows without an interruption can leave it out.
        bool interrupted = false;  // a second Ctrl-C stopped it
    };
    // A process that exited with an error and gave its reasons is quoted as it is; the exit code
    // is named only when it said nothing, as with code 3. For a crash, a signal or an unknown end
    // the sentence is added behind the messages, since the last thing said, such as "Подключение к
    // модулю…", does not explain the end. A success without messages falls back to "готово".
    const Case cases[] = {
        {kExitedWell, {"Прошивка завершена успешно"}, true, {"Прошивка завершена успешно"}},
        {kExitedWell, {}, true, {"готово"}},
        {kExitedFailed, {"Ошибка при прошивке 0", "Причина."}, false, {"Ошибка при прошивке 0", "Причина."}},
        {{ProcessEnd::Kind::Exited, 3, ""}, {}, false, {"Процесс устройства завершился с кодом 3, ничего не сообщив."}},
        {{ProcessEnd::Kind::Crashed, 0, "SIGSEGV"},
         {"Подключение к модулю…"},
         false,
         {"Подключение к модулю…",
          "Процесс устройства аварийно завершился (SIGSEGV): работа прервана, повторите её для этого устройства."}},
        {{ProcessEnd::Kind::Crashed, 0, "0xC0000005"},
         {},
         false,
         {"Процесс устройства аварийно завершился (0xC0000005): работа прервана, повторите её для этого "
          "устройства."}},
        {{ProcessEnd::Kind::Signalled, 0, "SIGKILL"},
         {},
         false,
         {"Процесс устройства остановлен сигналом SIGKILL: работа прервана, повторите её для этого устройства."}},
        // A success it printed is not taken on its word when its end is unknown.
        {{ProcessEnd::Kind::Unknown, 0, "waitpid: No child processes"},
         {"Прошивка завершена успешно"},
         false,
         {"Прошивка завершена успешно",
          "Неизвестно, чем завершился процесс устройства (waitpid: No child processes): работа не засчитана, "
          "повторите её для этого устройства."}},
        // Stopped by Ctrl-C: said so in place of the signal, after what it said.
        {{ProcessEnd::Kind::Signalled, 0, "SIGTERM"},
         {"Подключение к модулю…"},
         false,
         {"Подключение к модулю…", kInterruptedOutcome},
         true},
        {{ProcessEnd::Kind::Exited, 130, ""}, {}, false, {kInterruptedOutcome}, true},
        // Done before the stop reached it: done.
        {kExitedWell, {"Прошивка завершена успешно"}, true, {"Прошивка завершена успешно"}, true},
    };
    for (const Case& c : cases) {
        // Success is judged from the end alone, whatever the messages say and whether or not a
        // stop was asked for.
        EXPECT_EQ(process_succeeded(c.end), c.succeeded) << c.outcome.back();
        DeviceStatus status = statusOf({"ttyACM0", ""}, c.succeeded ? DeviceState::Succeeded : DeviceState::Failed, -1,
                            c.messages, 1, "", c.end);
        // The field holds the text to show, not a flag. In the last row it is set for a process
        // that exited with 0, and the outcome still has to be the success message alone.
        if (c.interrupted) status.stopped = kInterruptedOutcome;
        EXPECT_EQ(device_outcome(status), c.outcome);
    }
}

TEST(DeviceBatch, CtrlCTexts) {
    // The flag tells whether new devices were being waited for, the number how many have work
    // under way. With a wait and none under way there is nothing left to stop, so the offer of a
    // second Ctrl-C is dropped.
    EXPECT_EQ(first_interrupt_text(false, 3),
              "Ctrl-C: начатая работа на устройствах (3) идёт до конца. Ещё раз Ctrl-C — остановить и их.");
    EXPECT_EQ(first_interrupt_text(true, 2),
              "Ctrl-C: новые устройства больше не принимаются, начатые обновления (2) идут до конца. Ещё раз Ctrl-C "
              "— остановить и их.");
    EXPECT_EQ(first_interrupt_text(true, 0), "Ctrl-C: ожидание устройств закончено.");
    const std::vector<DeviceStatus> devices = threeDevices();
    // Just the devices passed in are named, in their order, with a dash for the missing serial
    // number.
    EXPECT_EQ(stopped_devices_text({devices[0], devices[2]}),
              "Ctrl-C: останавливаются, как только модуль допишет текущий блок: ttyACM0 (SN 1024), ttyACM10 (SN —).");
    // From outside: as the first Ctrl-C, with no second to offer.
    EXPECT_EQ(ending_signal_text("SIGTERM", false, 3), "SIGTERM: начатая работа на устройствах (3) идёт до конца.");
    EXPECT_EQ(ending_signal_text("SIGHUP", true, 1),
              "SIGHUP: новые устройства больше не принимаются, начатые обновления (1) идут до конца.");
    EXPECT_EQ(ending_signal_text("SIGTERM", true, 0), "SIGTERM: ожидание устройств закончено.");
}

// Each column is as wide as its longest cell plus two blanks: 10 for the port, 16 for the serial
// number, 7 for the time, so the outcome starts after 33 characters and continuation lines are
// indented by as many. At 72 columns, with the last one kept free, 38 characters remain for it,
// and "Процесс устройства аварийно завершился" fills exactly these.
TEST(DeviceBatch, SummaryTableOneRowPerDeviceMessagesUnderTheOutcome) {
    EXPECT_EQ(summary_table(threeDevices()),
              "Порт      Серийный номер  Время  Итог\n"
              "ttyACM0   1024            1:05   Прошивка завершена успешно\n"
              "ttyACM1   42              0:20   Ошибка при прошивке 0\n"
              "                                 Устройство на порту ttyACM1 отключилось. Подключите устройство и "
              "повторите.\n"
              "ttyACM10  —               60:00  Процесс устройства аварийно завершился (SIGSEGV): работа прервана, "
              "повторите её для этого устройства.\n");
    // On a terminal 72 columns wide: lines cut between words, under the
    // outcome column, none reaching the last column.
    EXPECT_EQ(summary_table(threeDevices(), 72),
              "Порт      Серийный номер  Время  Итог\n"
              "ttyACM0   1024            1:05   Прошивка завершена успешно\n"
              "ttyACM1   42              0:20   Ошибка при прошивке 0\n"
              "                                 Устройство на порту ttyACM1\n"
              "                                 отключилось. Подключите устройство и\n"
              "                                 повторите.\n"
              "ttyACM10  —               60:00  Процесс устройства аварийно завершился\n"
              "                                 (SIGSEGV): работа прервана, повторите\n"
              "                                 её для этого устройства.\n");
}

// Words are added to a line as long as they fit, counted in characters. With width 9, "один два"
// takes 8 and "три" would make it 12, so it starts a new line. Runs of blanks shrink to one, and
// an empty text still gives one empty line, so a caller gets a line to print.
TEST(DeviceBatch, WordsWrapBetweenWords) {
    struct Case {
        std::string text;
        size_t width;
        std::vector<std::string> lines;
    };
    // In the last row the long path is cut into pieces of 8 characters, and its remainder "n" is
    // not left alone: the next words join it on the same line.
    const Case cases[] = {
        {"", 10, {""}},
        {"короткая", 10, {"короткая"}},
        {"ровно десять", 12, {"ровно десять"}},
        {"ровно десять", 11, {"ровно", "десять"}},
        {"один два три четыре", 9, {"один два", "три", "четыре"}},
        {"два  пробела", 20, {"два пробела"}},
        // A word longer than a line is cut where the line ends.
        {"Z:\\очень\\длинный\\путь.bin и всё", 8, {"Z:\\очень", "\\длинный", "\\путь.bi", "n и всё"}},
    };
    for (const Case& c : cases) EXPECT_EQ(wrap_words(c.text, c.width), c.lines) << c.text << " " << c.width;
}

TEST(DeviceBatch, ProgressDisplayAndStateLines) {
    const std::vector<DeviceStatus> all = threeDevices();
    // The full list is passed beside the device because the port and serial columns are padded to
    // the longest in it, which keeps the bars of all devices under each other.
    EXPECT_EQ(device_progress_line(all[0], all), "ttyACM0   SN 1024  [####################] 100%  готово       1:05");
    // The bar has 20 cells and fills only whole ones: 7 % of 20 is 1.4, so one cell is set.
    DeviceStatus working = statusOf({"ttyACM10", ""}, DeviceState::Working, 7, {}, 3599.6, "запись", {});
    EXPECT_EQ(device_progress_line(working, all), "ttyACM10  SN —     [#...................]   7%  запись       60:00");
    // A bar at 0 % before the process said what it does: still connecting.
    DeviceStatus starting = statusOf({"ttyACM0", "1024"}, DeviceState::Starting, 0, {}, 0, "", {});
    EXPECT_EQ(device_progress_line(starting, all), "ttyACM0   SN 1024  [....................]   0%  подключение  0:00");

    // Several messages are joined by blanks here and not by line breaks, so that each report of a
    // state stays on one line.
    EXPECT_EQ(device_state_line(all[0]), "ttyACM0 (SN 1024): готово: Прошивка завершена успешно\n");
    EXPECT_EQ(device_state_line(all[1]),
              "ttyACM1 (SN 42): ошибка: Ошибка при прошивке 0 Устройство на порту ttyACM1 отключилось. Подключите "
              "устройство и повторите.\n");
    EXPECT_EQ(device_state_line(all[2]),
              "ttyACM10 (SN —): ошибка: Процесс устройства аварийно завершился (SIGSEGV): работа прервана, повторите "
              "её для этого устройства.\n");
    // The status is changed in place, so this has to stay below the progress line that expects
    // "запись".
    working.stage = "проверка";
    EXPECT_EQ(device_state_line(working), "ttyACM10 (SN —): проверка\n");
    // With no messages the outcome would be the fallback "готово"; the line must not repeat it
    // after the state's own word.
    DeviceStatus quiet = statusOf({"COM7", "5"}, DeviceState::Succeeded, -1, {}, 1, "", kExitedWell);
    EXPECT_EQ(device_state_line(quiet), "COM7 (SN 5): готово\n");

    // The number is how many lines the previous drawing left on the screen. With 0 the cursor
    // stays where it is; with 2 it first goes up two lines to overwrite them. Each line ends with
    // the sequence that erases to the end of the line, or the tail of a longer earlier text would
    // remain.
    EXPECT_EQ(redraw_text({"a", "b"}, 0), "\ra\x1b[K\n\rb\x1b[K\n");
    EXPECT_EQ(redraw_text({"a", "b"}, 2), "\x1b[2A\ra\x1b[K\n\rb\x1b[K\n");
}

// Only arguments that need it are quoted: those with a blank or a quote, and the empty one, which
// would otherwise disappear from the line. The backslash that ends "C:\dir with blank\" is doubled
// because the closing quote follows it; left single, it would escape that quote.
TEST(DeviceBatch, WindowsCommandLineQuoting) {
    struct Case {
        std::vector<std::string> arguments;
        const char* line;
    };
    // The literals are escaped once more for C++. In the row with "a", the argument has two
    // backslashes before a quote; they double to four and a fifth escapes the quote.
    const Case cases[] = {
        {{"C:\\Program Files\\pelorus-wifi.exe", "flash", "--port", "COM7"},
         "\"C:\\Program Files\\pelorus-wifi.exe\" flash --port COM7"},
        {{"a", ""}, "a \"\""},
        {{"x", "Z:\\tmp\\Прошивки модуля\\fw.bin"}, "x \"Z:\\tmp\\Прошивки модуля\\fw.bin\""},
        // Backslashes count double only before a quote, the quote is escaped.
        {{"x", "say \"hi\""}, "x \"say \\\"hi\\\"\""},
        {{"x", "C:\\dir with blank\\"}, "x \"C:\\dir with blank\\\\\""},
        {{"x", "a\\\\\"b c"}, "x \"a\\\\\\\\\\\"b c\""},
        {{"x", "no\\blank\\"}, "x no\\blank\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(windows_command_line(c.arguments), c.line);
}

// In UTF-8 "Порт" takes 8 bytes and the dash 3. Padding by bytes would make the cells with such
// text too short and push the columns out of line.
TEST(DeviceBatch, WidthCountsCharactersNotBytes) {
    EXPECT_EQ(text_width("Порт"), 4u);
    EXPECT_EQ(text_width("—"), 1u);
    EXPECT_EQ(text_width("ttyACM0"), 7u);
}

}  // namespace
