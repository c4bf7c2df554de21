// The batch's text work: which ports are the same, the per-device log names,
// a device's command line, its progress lines, the display and the summary,
// and the Windows command line that gives the arguments back unchanged.
#include <gtest/gtest.h>

#include "cli/device_batch.h"

namespace {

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

TEST(DeviceBatch, RepeatedPortsUnderTheirNames) {
    struct Case {
        std::vector<std::string> ports;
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
    for (const Case& c : cases) EXPECT_EQ(repeated_port(c.ports, c.windows), c.repeated) << c.ports.front();
}

TEST(DeviceBatch, DeviceProcessArguments) {
    EXPECT_EQ(device_arguments("flash", "ttyACM0", "f-ttyACM0.log", {"--fast", "--", "-fw.bin"}),
              (std::vector<std::string>{"flash", "--report-progress", "--port", "ttyACM0", "--log", "f-ttyACM0.log",
                                        "--fast", "--", "-fw.bin"}));
    EXPECT_EQ(device_arguments("settings", "COM7", "", {"--json"}),
              (std::vector<std::string>{"settings", "--report-progress", "--port", "COM7", "--json"}));
}

TEST(DeviceBatch, ProgressLinesAndMessages) {
    struct Case {
        const char* line;
        std::optional<int> percent;
        const char* text;
    };
    const Case cases[] = {
        {"@progress 0", 0, ""},
        {"@progress 57", 57, ""},
        {"@progress 100", 100, ""},
        {"@progress 101", std::nullopt, "@progress 101"},
        {"@progress -1", std::nullopt, "@progress -1"},
        {"@progress ", std::nullopt, "@progress "},
        {"@progress 5x", std::nullopt, "@progress 5x"},
        {"Прошивка завершена успешно", std::nullopt, "Прошивка завершена успешно"},
        {"Ошибка прошивки...\r", std::nullopt, "Ошибка прошивки..."},
    };
    for (const Case& c : cases) {
        const DeviceLine line = parse_device_line(c.line);
        EXPECT_EQ(line.percent, c.percent) << c.line;
        EXPECT_EQ(line.text, c.text) << c.line;
    }
}

TEST(DeviceBatch, PortListItems) {
    EXPECT_EQ(device_from_port_list_item("ttyACM0 (SN: 1024)").serial, "1024");
    EXPECT_EQ(device_from_port_list_item("ttyACM0 (SN: 1024)").port, "ttyACM0");
    EXPECT_EQ(device_from_port_list_item("COM7 (SN: 42)").port, "COM7");
    EXPECT_EQ(device_from_port_list_item("COM7").serial, "");
}

std::vector<DeviceStatus> threeDevices() {
    DeviceStatus done{{"ttyACM0", "1024"}, DeviceState::Succeeded, 100, {"Прошивка завершена успешно"}, 65.4};
    DeviceStatus lost{{"ttyACM1", "42"},
                      DeviceState::Failed,
                      31,
                      {"Ошибка при прошивке 0",
                       "Устройство на порту ttyACM1 отключилось. Подключите устройство и повторите."},
                      20};
    // Its process ended without a word (it could not start, or crashed).
    DeviceStatus silent{{"ttyACM10", ""}, DeviceState::Failed, 7, {}, 3599.6};
    return {done, lost, silent};
}

TEST(DeviceBatch, SummaryTableOneRowPerDeviceMessagesUnderTheOutcome) {
    EXPECT_EQ(summary_table(threeDevices()),
              "Порт      Серийный номер  Время  Итог\n"
              "ttyACM0   1024            1:05   Прошивка завершена успешно\n"
              "ttyACM1   42              0:20   Ошибка при прошивке 0\n"
              "                                 Устройство на порту ttyACM1 отключилось. Подключите устройство и "
              "повторите.\n"
              "ttyACM10  —               60:00  ошибка\n");
}

TEST(DeviceBatch, ProgressDisplayAndStateLines) {
    const std::vector<DeviceStatus> all = threeDevices();
    EXPECT_EQ(device_progress_line(all[0], all, "запись"),
              "ttyACM0   SN 1024  [####################] 100%  готово       1:05");
    DeviceStatus working{{"ttyACM10", ""}, DeviceState::Working, 7, {}, 3599.6};
    EXPECT_EQ(device_progress_line(working, all, "запись"),
              "ttyACM10  SN —     [#...................]   7%  запись       60:00");
    DeviceStatus starting{{"ttyACM0", "1024"}, DeviceState::Starting, -1, {}, 0};
    EXPECT_EQ(device_progress_line(starting, all, "запись"),
              "ttyACM0   SN 1024  [                    ]       подключение  0:00");

    EXPECT_EQ(device_state_line(all[0], "запись"), "ttyACM0 (SN 1024): готово: Прошивка завершена успешно\n");
    EXPECT_EQ(device_state_line(all[1], "запись"),
              "ttyACM1 (SN 42): ошибка: Ошибка при прошивке 0 Устройство на порту ttyACM1 отключилось. Подключите "
              "устройство и повторите.\n");
    EXPECT_EQ(device_state_line(all[2], "запись"), "ttyACM10 (SN —): ошибка\n");
    EXPECT_EQ(device_state_line(working, "проверка"), "ttyACM10 (SN —): проверка\n");
    DeviceStatus quiet{{"COM7", "5"}, DeviceState::Succeeded, -1, {}, 1};
    EXPECT_EQ(device_state_line(quiet, "чтение"), "COM7 (SN 5): готово\n");

    EXPECT_EQ(redraw_text({"a", "b"}, 0), "\ra\x1b[K\n\rb\x1b[K\n");
    EXPECT_EQ(redraw_text({"a", "b"}, 2), "\x1b[2A\ra\x1b[K\n\rb\x1b[K\n");
}

TEST(DeviceBatch, WindowsCommandLineQuoting) {
    struct Case {
        std::vector<std::string> arguments;
        const char* line;
    };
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

TEST(DeviceBatch, WidthCountsCharactersNotBytes) {
    EXPECT_EQ(text_width("Порт"), 4u);
    EXPECT_EQ(text_width("—"), 1u);
    EXPECT_EQ(text_width("ttyACM0"), 7u);
}

}  // namespace
