// pelorus-wifi-update: the windows of the Wi-Fi firmware update tool.
#include "ui/QtTranslations.h"
#include "ui/Startup.h"
#include "ui/platform/TApplication.h"

#include <exception>

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    LoadQtTranslations(app);
    try {
        CreateApplicationForms(app);
        app.Run();
    } catch (...) {
        // An error that leaves the message loop (or start-up) is shown too.
        TApplication::HandleException(std::current_exception());
    }
    return 0;
}
