// The main window Form2 (TForm2): the port list, the progress bar, the flash
// button, two hidden buttons reached only by F1 and F5, the serial component
// COM and its timer COM_Timer. Created first at start (it is the main
// window); the other windows and flows reach its controls through Form2.
//
// While a command runs (Commands is busy) Button1 is disabled, F1 and F5
// do nothing and the window refuses to close.
//
// Handlers keep the names of the window's events: FormCreate (fills the port
// list and selects the first entry) and ComPortsDropDown (rebuilds the list
// on each opening) beside the controls in MainForm.cpp; FormKeyDown (F1
// clicks Button2, F5 clicks Button3) in MainFormKeys.cpp;
// Button1Click/Button2Click/Button3Click (the flash command, the terminal,
// the settings readout: each runs its flow of window/, shared with the Win32
// window, over this window's sides) with the flash button's menu in
// MainFormCommands.cpp; COMRxChar and COM_TimerTimer (the send-and-wait
// exchange) in MainFormExchange.cpp.
#pragma once

#include "devices/device_arrivals.h"
#include "window/command_gate.h"
#include "ui/platform/OpenDialog.h"

#include <QByteArray>
#include <QWidget>

#include <memory>
#include <string>

class CommandRunner;
class FlashRecord;
class TDevicesForm;
class MainWindowSide;
class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TComboBox;
class TVaComm;
class UpdateStopButton;

// State of the send-and-wait exchange, shared by COMRxChar and COM_TimerTimer.
enum WaitState : int { Matched = 0, TimedOut = 1, Waiting = 2 };
extern WaitState wait_state;
extern QByteArray expected_reply;
// What COMRxChar has read since the exchange began; the expected text is
// looked for here, so one that arrives in two pieces is still seen.
extern QByteArray received_text;

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    QLabel* Label1 = nullptr;
    TComboBox* ComPorts = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Stage = nullptr;  // the update's stage and time left, beside Label3
    QProgressBar* PB_Upload = nullptr;
    QPushButton* Button1 = nullptr;
    // "Стоп" right of Button1 while an update runs; Esc does the same.
    QPushButton* StopButton = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    TOpenDialog OpenDialog1;
    TVaComm* COM = nullptr;
    QTimer* COM_Timer = nullptr;
    // One command at a time: the flash button, F1 and F5 claim it.
    CommandRunner* Commands = nullptr;

    // The command line the several-devices window starts for each device:
    // the one beside this program unless set otherwise (the tests do).
    std::string CommandLine;
    // Where the several-devices window learns of devices coming and going:
    // the system's notifications unless set otherwise (the tests' tree).
    ArrivalSourceOptions Arrivals;
    // "Прошить все подключённые…": the several-devices window, made when
    // first asked for and shown.
    TDevicesForm* ShowDevicesForm();
    // "Открыть учёт прошивок": a copy of the record, opened for reading.
    void OpenUpdateRecord();

    // The port name from the current text of ComPorts.
    QString SelectedPortName() const;

    // Sends count bytes through COM and waits, running the event loop, until
    // a reply containing `expected` arrives or `timeout` ms have passed
    // since the call. True when it did not arrive (an empty `expected` never
    // does).
    bool COMSendWait(const void* data, int count, QByteArray expected, int timeout);

public slots:
    void FormCreate(QObject* Sender);
    void FormKeyDown(QObject* Sender, int Key, Qt::KeyboardModifiers Shift);
    void ComPortsDropDown(QObject* Sender);
    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void Button3Click(QObject* Sender);
    void COMRxChar(QObject* Sender, int Count);
    void COM_TimerTimer(QObject* Sender);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    // The flash button's context menu, and the record it opens.
    void buildMenu();
    void connectEvents();
    void commandBusyChanged(bool busy);

    // What the shared flows ask of this window (message, worker, port).
    std::unique_ptr<MainWindowSide> side_;
    // The record of updates the flash button writes (window/flash_record.h).
    std::unique_ptr<FlashRecord> record_;
    std::unique_ptr<TDevicesForm> devices_;
    // The rule of "Стоп" (window/update_stop_button.h), drawn on StopButton.
    std::unique_ptr<UpdateStopButton> stop_;
    bool button1_had_focus_ = false;
    QEventLoop* wait_loop_ = nullptr;  // the running exchange's wait
    void endWait();
};

extern TForm2* Form2;
