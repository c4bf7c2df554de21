// pelorus-wifi ports against a sysfs tree of the test's own: the window's
// list on standard output, and with --all every port with its reason.
#include <gtest/gtest.h>

#include "cli_run.h"
#include "fake_sysfs.h"

namespace {

// Goes to standard error with exit status 0: finding no device is not a failure.
const char* const kNoDevice =
    "Устройство Pelorus не найдено: подключите его (USB 2184:0011). Все последовательные порты: \"pelorus-wifi ports --all\".\n";

struct PortsCase {
    const char* name;
    void (*build)(FakeSysfs&);
    int status;
    std::string out;
    std::string err;
    // Empty when the tree has no ports, in which case --all is expected to print a message on
    // standard error instead.
    std::string out_all;  // with --all
};

// GoogleTest finds this by argument type, so it must stay in the namespace of PortsCase. Failures
// then show the row's name.
void PrintTo(const PortsCase& c, std::ostream* os) { *os << c.name; }

void nothing(FakeSysfs&) {}

void builtInAndAdapter(FakeSysfs& t) {
    t.addTty("ttyS0", "devices/platform/serial8250/ttyS0");
    t.write("class/tty/ttyS0/type", "4\n");
    t.addUsbPort("ttyUSB0", "devices/usb1/1-3", "0403", "6001", "A5XK3RJT");
}

// ttyACM1 is added before ttyACM0, yet the expected list starts with ttyACM0, so order must not
// depend on creation. Serial "00042" is expected as 42, because it is read as an integer.
void twoDevicesAndOthers(FakeSysfs& t) {
    builtInAndAdapter(t);
    t.addUsbPort("ttyACM1", "devices/usb1/1-2", "2184", "0011", "00042");
    t.addUsbPort("ttyACM0", "devices/usb1/1-1", "2184", "0011", "1024");
}

// The bad serial sits between two good ones to show that the plain list stops there: ttyACM0 is
// printed, ttyACM2 is not despite its valid 9, and the status is 1.
void badSerial(FakeSysfs& t) {
    t.addUsbPort("ttyACM0", "devices/usb1/1-1", "2184", "0011", "7");
    t.addUsbPort("ttyACM1", "devices/usb1/1-2", "2184", "0011", "12AB");
    t.addUsbPort("ttyACM2", "devices/usb1/1-4", "2184", "0011", "9");
}

const PortsCase kCases[] = {
    {"NoPortsAtAll", nothing, 0, "", kNoDevice, ""},
    {"NoDeviceAmongOthers", builtInAndAdapter, 0, "", kNoDevice,
     "ttyS0: не порт USB\n"
     "ttyUSB0: USB 0403:6001 серийный номер \"A5XK3RJT\": не устройство Pelorus\n"},
    {"TwoDevices", twoDevicesAndOthers, 0, "ttyACM0 (SN: 1024)\nttyACM1 (SN: 42)\n", "",
     "ttyACM0 (SN: 1024)\n"
     "ttyACM1 (SN: 42)\n"
     "ttyS0: не порт USB\n"
     "ttyUSB0: USB 0403:6001 серийный номер \"A5XK3RJT\": не устройство Pelorus\n"},
    {"SerialThatIsNoInteger", badSerial, 1, "ttyACM0 (SN: 7)\n", "'12AB' is not a valid integer value\n",
     "ttyACM0 (SN: 7)\n"
     "ttyACM1: USB 2184:0011 серийный номер \"12AB\": '12AB' is not a valid integer value\n"
     "ttyACM2: USB 2184:0011 серийный номер \"9\": не в списке, список закончился на ошибке выше\n"},
};

class PortsCommand : public ::testing::TestWithParam<PortsCase> {};

TEST_P(PortsCommand, ListsAsTheWindowDoes) {
    const PortsCase& c = GetParam();
    FakeSysfs tree;
    c.build(tree);

    CliRun run = runCli({"ports", "--sysfs-root", tree.root()});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);

    CliRun all = runCli({"ports", "--all", "--sysfs-root", tree.root()});
    // Zero even for the bad serial, as --all reports that error in the port's own line on standard
    // output and goes on to the rest.
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out, c.out_all);
    EXPECT_EQ(all.err, c.out_all.empty() ? "Последовательные порты не найдены.\n" : "");
}

// Row names become test names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Table, PortsCommand, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PortsCase>& info) { return info.param.name; });

}  // namespace
