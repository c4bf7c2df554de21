// The diagnostic terminal window TerminalForm (TTerminalForm), created second
// at start and shown by F1 of the main window (TerminalCommand.h runs that
// command). It holds the terminal view VaTerminal1 and the greeting that F1
// plays on the port. It belongs to the main window: no task-bar entry of its
// own, never behind it. Closing it only hides it; its close handler
// (FormClose) stops the greeting and lets go of the main window's serial
// component. Any other command of the main window stops the greeting too.
#pragma once

#include <QString>
#include <QWidget>

class QScrollArea;
class TVaTerminal;
class TerminalGreeting;

// Told once when the capture file cannot be created or written; %1 is the
// file, %2 the system's reason. The terminal goes on without the capture.
inline constexpr const char* kCaptureFailedMessage =
    "Не удаётся записать файл %1: %2\nТерминал работает без записи в файл.";
// Told when the device goes away while the terminal holds its port; %1 is
// the port. The port is closed then; the window keeps what it showed.
inline constexpr const char* kTerminalDeviceLostMessage =
    "Устройство на порту %1 отключилось: терминал закрыл порт.\nПодключите устройство и нажмите F1 ещё раз.";

class TTerminalForm : public QWidget {
    Q_OBJECT
public:
    explicit TTerminalForm(QWidget* parent = nullptr);
    ~TTerminalForm() override;

    TVaTerminal* VaTerminal1 = nullptr;
    TerminalGreeting* Greeting = nullptr;

public slots:
    void FormClose(QObject* Sender);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void captureFailed(const QString& reason);
    void deviceLost();

    QScrollArea* scroll_ = nullptr;
};

extern TTerminalForm* TerminalForm;
