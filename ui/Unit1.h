// The diagnostic terminal window TerminalForm (TTerminalForm), created second
// at start and shown by F1 of the main window, which runs the shared terminal
// command (window/terminal_command.h) with this window as its side. It
// holds the terminal view VaTerminal1 and the greeting that F1 plays on the
// port. It belongs to the main window: no task-bar entry of its own, never
// behind it. Closing it only hides it; its close handler (FormClose) stops
// the greeting and lets go of the serial component. Any other command of the
// main window stops the greeting too.
//
// The serial component and the command runner are the main window's, given
// by Serve() once both windows exist. A device that goes away closes the
// component (it does so itself) and is told once
// (window/terminal_device_loss.h).
#pragma once

#include "window/terminal_command.h"
#include "window/terminal_device_loss.h"
#include "terminal/terminal_texts.h"
#include "ui/QtWindowTimer.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class CommandRunner;
class QScrollArea;
class TVaComm;
class TVaTerminal;

class TTerminalForm : public QWidget, public TerminalSide {
    Q_OBJECT
public:
    explicit TTerminalForm(QWidget* parent = nullptr);
    ~TTerminalForm() override;

    // The main window's serial component and command runner;
    // `selected_port` names the port a command starting now works on.
    void Serve(TVaComm* com, CommandRunner* commands, std::function<std::string()> selected_port);

    TVaTerminal* VaTerminal1 = nullptr;

private:
    QtWindowTimer greeting_timer_;

public:
    TerminalGreetingPlayer Greeting{greeting_timer_};
    TerminalCapturePlace CapturePlace;

    // The terminal command's side.
    void reset_view(const std::string& capture_file) override;
    void open_port(const std::string& port) override;
    void show_terminal() override;
    void hide_terminal() override;
    PortWriter port_writer() override;
    std::string documents_folder() override;

public slots:
    void FormClose(QObject* Sender);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void captureFailed(const QString& reason);
    void deviceLost();

    QScrollArea* scroll_ = nullptr;
    QPointer<TVaComm> com_;
    QPointer<CommandRunner> commands_;
    std::unique_ptr<TerminalDeviceLoss> loss_;
};

extern TTerminalForm* TerminalForm;
