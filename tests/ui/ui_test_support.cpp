/*
 * Builds the surroundings a window test runs in and undoes them afterwards. A test fills the
 * device list, starts the forms, shows the main one, then polls through the event loop; teardown
 * reverses the setup.
 */
#include "ui_test_support.h"

#include "ui/MainForm.h"
#include "ui/Startup.h"

#include <QElapsedTimer>
#include <QTest>

#include <stdlib.h>

#include <stdexcept>

TApplication& App() {
    // Unchecked cast: the application must already exist and be a TApplication.
    return *static_cast<TApplication*>(QCoreApplication::instance());
}

TemporaryWorkingDirectory::TemporaryWorkingDirectory() {
    // A writable array, since mkdtemp replaces the X's in place.
    char name[] = "/tmp/pelorus-ui-XXXXXX";
    if (!mkdtemp(name))
        throw std::runtime_error("mkdtemp failed");
    path_ = name;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
}

TemporaryWorkingDirectory::~TemporaryWorkingDirectory() {
    // The error_code overloads keep a failed cleanup from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

bool WaitUntil(const std::function<bool()>& cond, int limit_ms) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so even a limit of 0 checks it once.
    while (!cond()) {
        if (timer.elapsed() > limit_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

PortRecord PelorusPort(const QString& name, const QString& serial) {
    return OtherPort(name, kPelorusVendorId, kPelorusProductId, serial);
}

PortRecord OtherPort(const QString& name, uint16_t vendor, uint16_t product, const QString& serial) {
    PortRecord r;
    r.portName = name.toStdString();
    r.hasVendorId = true;
    r.vendorId = vendor;
    r.hasProductId = true;
    r.productId = product;
    r.serialNumber = serial.toStdString();
    return r;
}

void WindowsTest::StartUp() {
    // Installed before the forms exist; the lambda reads the list at each call, so later changes
    // show.
    source_ = std::make_unique<ScopedPortSource>([this] { return devices; });
    CreateApplicationForms(App());
}

void WindowsTest::ShowMainWindow() {
    Form2->show();
    Form2->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form2));
}

void WindowsTest::TearDown() {
    App().DestroyForms();
    source_.reset();
}
