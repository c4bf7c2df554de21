#include "ui/MainForm.h"

#include "ui/CommandRunner.h"
#include "ui/DevicesForm.h"
#include "ui/FlashButtonWindowSide.h"
#include "ui/MainWindowSide.h"
#include "ui/PortName.h"
#include "ui/SettingsWindowSide.h"
#include "ui/StageLine.h"
#include "ui/Unit1.h"
#include "ui/Unit3.h"
#include "ui/FastUpdateSetting.h"
#include "ui/ModuleCheckSetting.h"
#include "ui/platform/Centre.h"
#include "ui/platform/Errors.h"
#include "ui/platform/FormFont.h"
#include "ui/platform/Guarded.h"
#include "ui/platform/PortSource.h"
#include "ui/platform/ShowMessage.h"
#include "ui/platform/Priority.h"
#include "ui/platform/TComboBox.h"
#include "ui/platform/TVaComm.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QUrl>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#include "devices/device_process.h"
#include "window/command_logs_menu.h"
#include "window/devices_window.h"
#include "ports/port_list.h"
#include "ports/port_name.h"
#include "kept/update_record.h"
#include "window/flash_button.h"
#include "window/flash_record.h"
#include "window/settings_readout_flow.h"
#include "window/terminal_command.h"

#include <algorithm>
#include <filesystem>
#include <string>

TForm2* Form2 = nullptr;
WaitState wait_state = Matched;
QByteArray expected_reply;
QByteArray received_text;

TForm2::TForm2(QWidget* parent) : QWidget(parent) {
    Form2 = this;
    buildControls();
    connectEvents();
    RequestRaisedPriority();
    // An error of the creation handler is shown and the window is built on.
    Guarded([this] { FormCreate(this); });
}

TForm2::~TForm2() {
    // It waits for its devices and uses the gate, which goes with Commands.
    devices_.reset();
    if (Form2 == this)
        Form2 = nullptr;
}

void TForm2::buildControls() {
    setWindowTitle(QStringLiteral("Pelorus Wi-Fi Firmware Update"));
    setFont(FormFont());
    // Fixed single border: the client area does not change size.
    setFixedSize(445, 157);

    // Labels grow to their text like the original auto-sized ones when the
    // font is wider than Tahoma, but not into the control beside them.
    auto label = [this](const QString& caption, int left, int top, int width, int height, int right) {
        auto* l = new QLabel(caption, this);
        l->setTextFormat(Qt::PlainText);
        l->setGeometry(left, top, std::clamp(l->sizeHint().width(), width, right - left), height);
        return l;
    };
    Label1 = label(QStringLiteral("COM Порт:"), 8, 11, 55, 13, 68);
    Label3 = label(QStringLiteral("Погресс:"), 8, 40, 44, 13, 445);
    // The stage and the time left, in the free space right of "Погресс:".
    const int stage_left = Label3->geometry().right() + 9;
    Stage = new QLabel(this);
    Stage->setObjectName(QStringLiteral("Stage"));
    Stage->setGeometry(stage_left, 40, 439 - stage_left, 13);

    ComPorts = new TComboBox(this);
    ComPorts->setObjectName(QStringLiteral("ComPorts"));
    ComPorts->setEditable(true);
    ComPorts->setInsertPolicy(QComboBox::NoInsert);  // typing never adds entries
    ComPorts->setGeometry(69, 8, 132, 21);

    PB_Upload = new QProgressBar(this);
    PB_Upload->setObjectName(QStringLiteral("PB_Upload"));
    PB_Upload->setRange(0, 100);
    PB_Upload->setValue(0);
    PB_Upload->setTextVisible(false);
    PB_Upload->setGeometry(8, 59, 431, 17);

    auto button = [this](const char* name, const QString& caption, int left, int width) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        b->setGeometry(left, 104, width, 25);
        return b;
    };
    Button1 = button("Button1", QStringLiteral("Прошить"), 8, 75);
    Button2 = button("Button2", QStringLiteral("Режим отладки"), 176, 105);
    Button3 = button("Button3", QStringLiteral("Настройка"), 362, 75);
    // The fast update and the check on the module are chosen in the flash
    // button's context menu; the stage line says what is chosen.
    for (QAction* choice : {AddFastUpdateChoice(Button1), AddModuleCheckChoice(Button1)})
        connect(choice, &QAction::toggled, this, [this] {
            if (!Commands->Busy())
                ShowStageLine(Stage);
        });
    ShowStageLine(Stage);
    // Each command's log is kept as a file; the menu opens their folder.
    auto* logs = new QAction(QString::fromUtf8(kOpenLogFolderChoice), Button1);
    logs->setObjectName(QStringLiteral("OpenLogFolder"));
    connect(logs, &QAction::triggered, this, [this] {
        Guarded([this] {
            open_log_folder(*side_, [](const std::string& folder) {
                return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
            });
        });
    });
    Button1->addAction(logs);
    // Every update is recorded; the menu opens the record, or says where it
    // is when nothing opens it.
    record_ = std::make_unique<FlashRecord>(default_record_path(), [this] {
        return SerialFromEntry(ComPorts->currentText().toStdString());
    });
    auto* record = new QAction(QString::fromUtf8(kOpenUpdateRecordChoice), Button1);
    record->setObjectName(QStringLiteral("OpenUpdateRecord"));
    connect(record, &QAction::triggered, this, [this] { OpenUpdateRecord(); });
    Button1->addAction(record);
    // Every connected device at once, in a window of its own.
    CommandLine = command_line_beside_own_program();
    auto* all = new QAction(QString::fromUtf8(kFlashAllChoice), Button1);
    all->setObjectName(QStringLiteral("FlashAllDevices"));
    connect(all, &QAction::triggered, this, [this] { Guarded([this] { ShowDevicesForm(); }); });
    Button1->addAction(all);
    // Reached only through F1 and F5.
    Button2->hide();
    Button3->hide();

    setTabOrder(Button1, PB_Upload);
    setTabOrder(PB_Upload, ComPorts);
    setTabOrder(ComPorts, Button3);
    setTabOrder(Button3, Button2);

    COM = new TVaComm(this);
    COM->SetBaudrate(br115200);

    COM_Timer = new QTimer(this);
    // An exchange lasts its whole time-out: a coarse timer may end it 5 % early.
    COM_Timer->setTimerType(Qt::PreciseTimer);
    COM_Timer->setInterval(1000);
    COM_Timer->start();

    Commands = new CommandRunner(this);
    side_ = std::make_unique<MainWindowSide>(*Commands, *ComPorts);
}

void TForm2::connectEvents() {
    // A picked entry shows from its start, as a list box's text does.
    connect(ComPorts, &QComboBox::currentIndexChanged, this, [this] {
        if (ComPorts->lineEdit())
            ComPorts->lineEdit()->setCursorPosition(0);
    });
    connect(ComPorts, &TComboBox::DropDown, this, [this](QObject* sender) {
        Guarded([&] { ComPortsDropDown(sender); });
    });
    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(Button1); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(Button2); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { Guarded([this] { Button3Click(Button3); }); });
    connect(COM, &TVaComm::OnRxChar, this, [this](QObject* sender, int count) {
        Guarded([&] { COMRxChar(sender, count); });
    });
    // No reply can come from a device that went away: the exchange ends now.
    connect(COM, &TVaComm::DeviceLost, this, [this] {
        if (wait_state == Waiting) {
            wait_state = TimedOut;
            COM_Timer->stop();
            endWait();
        }
    });
    connect(COM_Timer, &QTimer::timeout, this, [this] { Guarded([this] { COM_TimerTimer(COM_Timer); }); });
    connect(Commands, &CommandRunner::BusyChanged, this, &TForm2::commandBusyChanged);
    // The key handler serves the form, Button1 and the port list only.
    Button1->installEventFilter(this);
    ComPorts->installEventFilter(this);
}

QString TForm2::SelectedPortName() const {
    return PortNameFromText(ComPorts->currentText());
}

void TForm2::FormCreate(QObject* Sender) {
    ComPortsDropDown(Sender);
    if (ComPorts->count() > 0)
        ComPorts->setCurrentIndex(0);
}

void TForm2::FormKeyDown(QObject* /*Sender*/, int Key, Qt::KeyboardModifiers /*Shift*/) {
    if (Commands->Busy())
        return;
    if (Key == Qt::Key_F1)
        Button2->click();
    if (Key == Qt::Key_F5)
        Button3->click();
}

void TForm2::ComPortsDropDown(QObject* /*Sender*/) {
    const PortListResult list = BuildPortList(AvailablePortRecords());
    const QString shown = ComPorts->currentText();
    ComPorts->clear();
    for (const std::string& item : list.items)
        ComPorts->addItem(QString::fromStdString(item));
    // Adding to an empty list selects the first entry; the shown text stays
    // as it was until the user picks an entry.
    ComPorts->setCurrentIndex(-1);
    ComPorts->setEditText(shown);
    // An empty list says why, greyed in the empty box, without becoming an entry.
    if (ComPorts->lineEdit())
        ComPorts->lineEdit()->setPlaceholderText(list.items.empty() && !list.failed ? QString::fromUtf8(kNoPelorusDeviceHint)
                                                                                     : QString());
    if (list.failed)
        throw EConvertError(QString::fromStdString(list.error));
}

TDevicesForm* TForm2::ShowDevicesForm() {
    if (!devices_) {
        devices_ = std::make_unique<TDevicesForm>(*Commands, record_.get(), CommandLine);
        // Without notifications the list still works; the watch's box stays off.
        std::string error;
        devices_->Flow().follow_arrivals(watch_device_arrivals(Arrivals, error));
    }
    devices_->show();
    devices_->raise();
    devices_->activateWindow();
    return devices_.get();
}

void TForm2::OpenUpdateRecord() {
    open_update_record(*side_, *record_, [](const std::string& copy) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(copy)));
    });
}

void TForm2::Button1Click(QObject* /*Sender*/) {
    FlashButtonWindowSide side({COM,
                                [this](const void* data, int count, QByteArray expected, int timeout) {
                                    return COMSendWait(data, count, std::move(expected), timeout);
                                },
                                &OpenDialog1, this, PB_Upload, Stage});
    run_flash_button(*side_, side, Commands->Gate(), record_.get());
}

void TForm2::Button2Click(QObject* /*Sender*/) {
    if (TerminalForm)
        run_terminal_command(*side_, *TerminalForm, Commands->Gate(), TerminalForm->Greeting, TerminalForm->CapturePlace);
}

void TForm2::Button3Click(QObject* /*Sender*/) {
    if (!Form3)
        return;
    SettingsWindowSide side(*COM, *Form3, *Stage);
    run_settings_readout(*side_, side, Commands->Gate());
}

bool TForm2::COMSendWait(const void* data, int count, QByteArray expected, int timeout) {
    // The time-out counts from before the write.
    COM_Timer->setInterval(timeout);
    COM_Timer->start();
    received_text.clear();
    expected_reply = expected;
    // What came before the write cannot be the reply. No second purge after
    // the write: the original component handed the bytes to a writer thread,
    // so a purge right after the call still came before they were on the
    // line; ours writes at once, and a purge then could discard a quick reply.
    COM->PurgeRead();
    if (count != 0)
        COM->WriteBuf(data, count);
    // A device that went away before this exchange began answers nothing.
    if (COM->Lost()) {
        COM_Timer->stop();
        wait_state = TimedOut;
        return true;
    }
    wait_state = Waiting;

    QEventLoop loop;
    wait_loop_ = &loop;
    loop.exec();
    wait_loop_ = nullptr;
    if (wait_state == Waiting) {
        // The loop was ended from outside (the program is quitting): no reply.
        COM_Timer->stop();
        wait_state = TimedOut;
    }
    return wait_state != Matched;
}

void TForm2::endWait() {
    if (wait_loop_)
        wait_loop_->quit();
}

void TForm2::COMRxChar(QObject* /*Sender*/, int /*Count*/) {
    // Outside an exchange only the latest piece is kept.
    if (wait_state != Waiting)
        received_text.clear();
    received_text += COM->ReadText();
    if (!expected_reply.isEmpty() && received_text.contains(expected_reply)) {
        wait_state = Matched;
        COM_Timer->stop();
        endWait();
    }
}

void TForm2::COM_TimerTimer(QObject* /*Sender*/) {
    wait_state = TimedOut;
    COM_Timer->stop();
    endWait();
}

void TForm2::commandBusyChanged(bool busy) {
    // Disabling the focused button moves the focus on; it comes back after.
    if (busy)
        button1_had_focus_ = Button1->hasFocus();
    Button1->setEnabled(!busy);
    if (!busy && button1_had_focus_ && isActiveWindow())
        Button1->setFocus();
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    // Another window of the program may have changed a choice meanwhile:
    // the menu shows it, and so does the line.
    if (event->type() == QEvent::ContextMenu && watched == Button1 && !Commands->Busy())
        ShowStageLine(Stage);
    if (event->type() == QEvent::KeyPress && (watched == Button1 || watched == ComPorts)) {
        auto* key = static_cast<QKeyEvent*>(event);
        Guarded([&] { FormKeyDown(watched, key->key(), key->modifiers()); });
        // Enter clicks the focused button, as Space does.
        if (watched == Button1 && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            if (!key->isAutoRepeat())
                Button1->click();
            return true;
        }
    }
    // The key is not consumed: the control handles it as usual.
    return QWidget::eventFilter(watched, event);
}

void TForm2::closeEvent(QCloseEvent* event) {
    // The several-devices window first: it ends its watch, which holds the
    // gate, or stays (and says why) while its devices are updated.
    if (devices_ && !devices_->close()) {
        event->ignore();
        return;
    }
    // Closing would cut an update short and leave the module half written;
    // the window stays until the command has ended.
    if (!Commands->Gate().may_close()) {
        event->ignore();
        Guarded([] { ShowMessage(QString::fromUtf8(CommandGate::close_refusal())); });
        return;
    }
    QWidget::closeEvent(event);
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    // Keys that a control did not take arrive here too; only the form's own
    // keys (no control focused) are the form's, or F1 would click twice.
    QWidget* focused = focusWidget();
    if (focused == nullptr || focused == this)
        Guarded([&] { FormKeyDown(this, event->key(), event->modifiers()); });
    QWidget::keyPressEvent(event);
}

void TForm2::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        CentreOnScreen(this);
        if (!focusWidget())
            Button1->setFocus();
    }
}
