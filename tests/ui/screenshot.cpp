// Renders the main window, as the program starts it with one device
// attached, into a PNG file: ui_screenshot <file.png>. With --menu, the
// flash button's context menu as the right button opens it. With
// --devices PELORUS-WIFI, the several-devices window instead, once an
// update of three simulated devices (one on a 9600-baud line, one not
// there) through that command line has ended: the rows, the reason of the
// one that failed, the summary.
#include "window/devices_window.h"
#include "sim/device.h"
#include "ui/DevicesForm.h"
#include "ui/MainForm.h"
#include "ui/Startup.h"
#include "ui/platform/PortSource.h"
#include "ui/platform/TApplication.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ui/platform/OpenDialog.h"

namespace {

// The several-devices window after an update; true when saved.
bool devicesWindow(TApplication& app, const std::string& program, const QString& png) {
    QTemporaryDir folder;
    const std::string base = QDir(folder.path()).filePath(QStringLiteral("ttyACM")).toStdString();
    std::vector<std::unique_ptr<sim::Device>> devices;
    for (const int n : {0, 2}) {
        sim::Options options;
        options.link_path = base + std::to_string(n);
        if (n == 2) options.line_rate = 9600;
        devices.push_back(std::make_unique<sim::Device>(options));
        devices.back()->start();
    }
    ScopedPortSource source([&] {
        std::vector<PortRecord> records;
        for (const auto& [n, serial] : {std::pair{0, "1024"}, {1, "42"}, {2, "7"}}) {
            PortRecord device;
            device.portName = base + std::to_string(n);
            device.hasVendorId = device.hasProductId = true;
            device.vendorId = kPelorusVendorId;
            device.productId = kPelorusProductId;
            device.serialNumber = serial;
            records.push_back(device);
        }
        return records;
    });
    QFile image(QDir(folder.path()).filePath(QStringLiteral("wifi-2.1.bin")));
    if (!image.open(QIODevice::WriteOnly)) return false;
    image.write(QByteArray(6000, '\x5A'));
    image.close();
    ScopedFileChooser chooser([&](const QString&) { return std::optional<QString>(image.fileName()); });

    CreateApplicationForms(app);
    Form2->CommandLine = program;
    TDevicesForm* form = Form2->ShowDevicesForm();
    if (!QTest::qWaitForWindowExposed(form)) return false;
    form->ChooseFile->click();
    form->Start->click();
    while (form->Flow().running()) QTest::qWait(200);
    QTest::qWait(300);
    const bool saved = form->grab().save(png);
    app.DestroyForms();
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    if (argc == 4 && std::string(argv[2]) == "--devices")
        return devicesWindow(app, argv[3], QString::fromLocal8Bit(argv[1])) ? 0 : 1;
    if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "--menu")) {
        std::fprintf(stderr, "usage: ui_screenshot <file.png> [--menu | --devices PELORUS-WIFI]\n");
        return 2;
    }
    ScopedPortSource source([] {
        PortRecord device;
        device.portName = "ttyACM0";
        device.hasVendorId = device.hasProductId = true;
        device.vendorId = kPelorusVendorId;
        device.productId = kPelorusProductId;
        device.serialNumber = "1024";
        return std::vector<PortRecord>{device};
    });
    CreateApplicationForms(app);
    Form2->show();
    if (!QTest::qWaitForWindowExposed(Form2))
        return 1;
    QTest::qWait(200);
    if (argc == 3 && std::string(argv[2]) == "--menu") {
        // The entries the button's context menu shows, as a menu of their own.
        QMenu menu;
        menu.addActions(Form2->Button1->actions());
        menu.popup(Form2->Button1->mapToGlobal(Form2->Button1->rect().bottomLeft()));
        if (!QTest::qWaitForWindowExposed(&menu)) return 1;
        QTest::qWait(200);
        const bool saved = menu.grab().save(QString::fromLocal8Bit(argv[1]));
        app.DestroyForms();
        return saved ? 0 : 1;
    }
    const bool saved = Form2->grab().save(QString::fromLocal8Bit(argv[1]));
    app.DestroyForms();
    return saved ? 0 : 1;
}
