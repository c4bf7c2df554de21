// Helpers for the window tests: the running application object, a bounded
// wait that keeps the event loop going, plain port records, and a fixture
// that starts the real windows against a played set of attached devices with
// every message box recorded.
#pragma once

#include "ports/port_list.h"
#include "ui/platform/PortSource.h"
#include "ui/platform/ShowMessage.h"
#include "ui/platform/TApplication.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// Readable values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    for (const QString& text : list) {
        PrintTo(text, os);
        *os << ' ';
    }
    *os << '}';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* os) { *os << "bytes \"" << bytes.toStdString() << '"'; }

TApplication& App();

// Makes a fresh folder the current directory (where F1 writes its capture)
// and, when destroyed, goes back and removes the folder.
class TemporaryWorkingDirectory {
public:
    TemporaryWorkingDirectory();
    ~TemporaryWorkingDirectory();
    TemporaryWorkingDirectory(const TemporaryWorkingDirectory&) = delete;
    TemporaryWorkingDirectory& operator=(const TemporaryWorkingDirectory&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// Processes events until cond() holds or `limit_ms` passes; returns cond().
bool WaitUntil(const std::function<bool()>& cond, int limit_ms = 5000);

PortRecord PelorusPort(const QString& name, const QString& serial);
PortRecord OtherPort(const QString& name, uint16_t vendor, uint16_t product, const QString& serial);

class WindowsTest : public testing::Test {
protected:
    // The devices that the port list sees; may be changed by a test.
    std::vector<PortRecord> devices;

    // Creates the three windows the way the program does.
    void StartUp();
    // Shows the main window and waits until it is the active window.
    void ShowMainWindow();

    void TearDown() override;

    MessageRecorder recorder;

private:
    std::unique_ptr<ScopedPortSource> source_;
};

// Watches the user-interface thread while a command runs: a 10 ms timer's
// ticks and the longest gap between them.
class TickWatch {
public:
    TickWatch() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.restart());
            ++ticks_;
        });
        clock_.start();
        timer_.start();
    }
    int ticks() const { return ticks_; }
    qint64 longest() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    int ticks_ = 0;
    qint64 longest_ = 0;
};
