// Renders the main window, as the program starts it with one device
// attached, into a PNG file: ui_screenshot <file.png>
#include "ui/MainForm.h"
#include "ui/Startup.h"
#include "ui/platform/PortSource.h"
#include "ui/platform/TApplication.h"

#include <QPixmap>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui_screenshot <file.png>\n");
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
    const bool saved = Form2->grab().save(QString::fromLocal8Bit(argv[1]));
    app.DestroyForms();
    return saved ? 0 : 1;
}
