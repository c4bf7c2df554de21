/*
 * Windows are held as QPointers in creation order, so an entry turns null when its window is
 * deleted elsewhere. CreateForm appends through adoptForm; the other methods work from that list.
 * An exception from an event handler travels from notify through HandleException to ShowException.
 */
#include "ui/platform/TApplication.h"

#include "ui/platform/ShowMessage.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TApplication::~TApplication() {
    // Must happen here, while the QApplication base still exists: widgets can't outlive it.
    DestroyForms();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(std::current_exception());
        return false;
    }
}

std::vector<QWidget*> TApplication::Forms() const {
    std::vector<QWidget*> forms;
    for (const QPointer<QWidget>& form : forms_)
        if (form)
            forms.push_back(form.data());
    return forms;
}

QWidget* TApplication::MainForm() const {
    return forms_.empty() ? nullptr : forms_.front().data();
}

QWidget* TApplication::MainWindow() {
    // Null both without an application object and with one of another type.
    const auto* app = dynamic_cast<const TApplication*>(QCoreApplication::instance());
    return app ? app->MainForm() : nullptr;
}

int TApplication::Run() {
    if (QWidget* main = MainForm())
        main->show();
    exec();
    return 0;
}

void TApplication::DestroyForms() {
    while (!forms_.empty()) {
        // The entry may already be null, and deleting null does nothing.
        delete forms_.back().data();
        forms_.pop_back();
    }
}

QString TApplication::ExceptionText(std::exception_ptr error) {
    try {
        // Rethrowing gives access to the object's type; error must not be null.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QString();
    }
}

void TApplication::HandleException(std::exception_ptr error) {
    ShowException(ExceptionText(error));
}

void TApplication::adoptForm(QWidget* form) {
    // Only the main window ends the program when closed; the others hide.
    if (!forms_.empty())
        form->setAttribute(Qt::WA_QuitOnClose, false);
    forms_.emplace_back(form);
}
