#include "ui/Unit1.h"

#include "ui/CommandRunner.h"
#include "ui/MainForm.h"
#include "ui/TerminalGreeting.h"
#include "ui/platform/Centre.h"
#include "ui/platform/FormFont.h"
#include "ui/platform/Guarded.h"
#include "ui/platform/ShowMessage.h"
#include "ui/platform/TVaComm.h"
#include "ui/platform/TVaTerminal.h"

#include <QCloseEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

TTerminalForm* TerminalForm = nullptr;

namespace {
// The view's place in the layout; the client area is as large, so the outer
// size is 837 x 358 with the frame of a sizeable window.
constexpr int kTerminalWidth = 819;
constexpr int kTerminalHeight = 320;
}  // namespace

TTerminalForm::TTerminalForm(QWidget* parent) : QWidget(parent ? parent : Form2, Qt::Window) {
    TerminalForm = this;
    setWindowTitle(QStringLiteral("TerminalForm"));
    setFont(FormFont());

    // Scroll bars appear when the window is made smaller than its contents.
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* contents = new QWidget;
    contents->setFixedSize(kTerminalWidth, kTerminalHeight);
    VaTerminal1 = new TVaTerminal(contents);
    VaTerminal1->setObjectName(QStringLiteral("VaTerminal1"));
    VaTerminal1->setGeometry(0, 0, kTerminalWidth, kTerminalHeight);
    scroll_->setWidget(contents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    resize(kTerminalWidth, kTerminalHeight);

    Greeting = new TerminalGreeting(this);
    // An update or a readout that starts while the greeting plays gets the
    // line to itself: nothing more of the greeting is written.
    if (Form2)
        connect(Form2->Commands, &CommandRunner::BusyChanged, Greeting, [this](bool busy) {
            if (busy)
                Greeting->Stop();
        });

    // Shown after the event that found the fault has been handled: a modal
    // box inside the port's receive signal would hold the port's reading up.
    connect(VaTerminal1, &TVaTerminal::CaptureFailed, this,
            [this](const QString& reason) { Guarded([&] { captureFailed(reason); }); }, Qt::QueuedConnection);
    if (Form2)
        connect(Form2->COM, &TVaComm::DeviceLost, this, [this] { Guarded([this] { deviceLost(); }); });
}

TTerminalForm::~TTerminalForm() {
    if (TerminalForm == this)
        TerminalForm = nullptr;
}

void TTerminalForm::FormClose(QObject* /*Sender*/) {
    Greeting->Stop();
    VaTerminal1->SetComm(nullptr);
    if (Form2)
        Form2->COM->Close();
}

void TTerminalForm::deviceLost() {
    // Only while this window holds the port; during an update or a readout
    // their own message says it.
    if (!Form2 || VaTerminal1->Comm() != Form2->COM || !isVisible() || Form2->Commands->Busy())
        return;
    Greeting->Stop();
    ShowMessage(QString::fromUtf8(kTerminalDeviceLostMessage).arg(Form2->COM->DeviceName()));
}

void TTerminalForm::captureFailed(const QString& reason) {
    ShowMessage(QString::fromUtf8(kCaptureFailedMessage).arg(VaTerminal1->CaptureFile(), reason));
}

void TTerminalForm::closeEvent(QCloseEvent* event) {
    Guarded([this] { FormClose(this); });
    // Accepting a close of a top-level window only hides it.
    event->accept();
}

void TTerminalForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        CentreOnScreen(this);
}
