// The application object: owns the windows (created in order; the first is
// the main window, whose closing ends the program) and runs the message loop.
//
// Its notify() is the message loop's error display: whatever an event
// handler throws is caught there and its text shown with ShowException (a
// std::exception shows what(); anything else is shown with an empty text),
// and the program goes on. Nothing throws through Qt's event loop.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <vector>

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Creates a window and keeps it until DestroyForms (or the end of the
    // program). The window's constructor sets its global reference.
    template <class TForm>
    TForm* CreateForm() {
        auto* form = new TForm();
        adoptForm(form);
        return form;
    }

    // The windows in creation order; the first is the main window.
    std::vector<QWidget*> Forms() const;
    QWidget* MainForm() const;
    // MainForm() of the running application object; null before it exists.
    static QWidget* MainWindow();

    // Shows the main window and runs the message loop until it is closed.
    int Run();

    // Destroys the windows, last created first.
    void DestroyForms();

    // The text an error object shows: what() of a std::exception, else "".
    static QString ExceptionText(std::exception_ptr error);
    // ShowException with that text.
    static void HandleException(std::exception_ptr error);

private:
    void adoptForm(QWidget* form);

    std::vector<QPointer<QWidget>> forms_;
};
