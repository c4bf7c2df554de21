#include "ui/MainForm.h"

#include "ui/PortName.h"
#include "ui/platform/Centre.h"
#include "ui/platform/Errors.h"
#include "ui/platform/FormFont.h"
#include "ui/platform/Guarded.h"
#include "ui/platform/PortSource.h"
#include "ui/platform/Priority.h"
#include "ui/platform/TComboBox.h"
#include "ui/platform/TVaComm.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>

TForm2* Form2 = nullptr;
WaitState wait_state = Matched;
QByteArray expected_reply;

TForm2::TForm2(QWidget* parent) : QWidget(parent) {
    Form2 = this;
    buildControls();
    connectEvents();
    RequestRaisedPriority();
    // An error of the creation handler is shown and the window is built on.
    Guarded([this] { FormCreate(this); });
}

TForm2::~TForm2() {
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
        l->setGeometry(left, top, std::clamp(l->sizeHint().width(), width, right - left), height);
        return l;
    };
    Label1 = label(QStringLiteral("COM Порт:"), 8, 11, 55, 13, 68);
    Label3 = label(QStringLiteral("Погресс:"), 8, 40, 44, 13, 445);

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
    COM_Timer->setInterval(1000);
    COM_Timer->start();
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
    connect(COM_Timer, &QTimer::timeout, this, [this] { Guarded([this] { COM_TimerTimer(COM_Timer); }); });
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
    if (Key == Qt::Key_F1)
        Button2->click();
    if (Key == Qt::Key_F5)
        Button3->click();
}

void TForm2::ComPortsDropDown(QObject* /*Sender*/) {
    const PortListResult list = BuildPortList(AvailablePortRecords());
    const QString shown = ComPorts->currentText();
    ComPorts->clear();
    ComPorts->addItems(list.items);
    // Adding to an empty list selects the first entry; the shown text stays
    // as it was until the user picks an entry.
    ComPorts->setCurrentIndex(-1);
    ComPorts->setEditText(shown);
    if (list.failed)
        throw EConvertError(list.error);
}

void TForm2::Button1Click(QObject* /*Sender*/) {}

void TForm2::Button2Click(QObject* /*Sender*/) {}

void TForm2::Button3Click(QObject* /*Sender*/) {}

void TForm2::COMRxChar(QObject* /*Sender*/, int /*Count*/) {
    const QByteArray received = COM->ReadText();
    if (!expected_reply.isEmpty() && received.contains(expected_reply)) {
        wait_state = Matched;
        COM_Timer->stop();
    }
}

void TForm2::COM_TimerTimer(QObject* /*Sender*/) {
    wait_state = TimedOut;
    COM_Timer->stop();
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == Button1 || watched == ComPorts)) {
        auto* key = static_cast<QKeyEvent*>(event);
        Guarded([&] { FormKeyDown(watched, key->key(), key->modifiers()); });
    }
    // The key is not consumed: the control handles it as usual.
    return QWidget::eventFilter(watched, event);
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
