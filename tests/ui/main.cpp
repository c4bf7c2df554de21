// Runs the window tests inside the real application object, so that errors
// thrown by handlers go through its notify() as in the program.
#include "ui/platform/TApplication.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    TApplication app(argc, argv);
    // Remembered choices (the fast update) go to a folder of this run, not
    // the user's settings.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    // So do the commands' log files.
    qputenv("XDG_STATE_HOME", settings.path().toLocal8Bit());
    // And the record of updates.
    qputenv("XDG_DATA_HOME", settings.path().toLocal8Bit());
    return RUN_ALL_TESTS();
}
