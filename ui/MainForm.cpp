// The main window's controls, where they stand, and the window's own events:
// creating it, opening the port list, closing and showing it, a command
// starting and ending.
#include "ui/MainForm.h"

#include "ui/CommandRunner.h"
#include "ui/DevicesForm.h"
#include "ui/MainWindowSide.h"
#include "ui/PortName.h"
#include "ui/platform/Centre.h"
#include "ui/platform/Errors.h"
#include "ui/platform/FormFont.h"
#include "ui/platform/Guarded.h"
#include "ui/platform/PortSource.h"
#include "ui/platform/ShowMessage.h"
#include "ui/platform/Priority.h"
#include "ui/platform/TComboBox.h"
#include "ui/platform/TVaComm.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#include "ports/port_list.h"
#include "window/flash_record.h"
#include "window/update_stop_button.h"

#include <algorithm>
#include <string>

TForm2* Form2 = nullptr;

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
    StopButton = button("StopButton", QString::fromUtf8(kStopButtonCaption), 89, 105);
    StopButton->hide();
    stop_ = std::make_unique<UpdateStopButton>([this](const StopButtonLook& look) {
        StopButton->setText(QString::fromStdString(look.caption));
        StopButton->setEnabled(look.enabled);
        StopButton->setVisible(look.visible);
    });
    Button2 = button("Button2", QStringLiteral("Режим отладки"), 176, 105);
    Button3 = button("Button3", QStringLiteral("Настройка"), 362, 75);
    buildMenu();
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
    connect(StopButton, &QPushButton::clicked, this, [this] { stop_->press(); });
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

void TForm2::commandBusyChanged(bool busy) {
    // Disabling the focused button moves the focus on; it comes back after.
    if (busy)
        button1_had_focus_ = Button1->hasFocus();
    Button1->setEnabled(!busy);
    if (!busy && button1_had_focus_ && isActiveWindow())
        Button1->setFocus();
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

void TForm2::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        CentreOnScreen(this);
        if (!focusWidget())
            Button1->setFocus();
    }
}
