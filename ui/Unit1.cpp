#include "ui/Unit1.h"

#include "ui/PortName.h"

#include "ui/CommandRunner.h"
#include "ui/platform/Centre.h"
#include "ui/platform/FormFont.h"
#include "ui/platform/Guarded.h"
#include "ui/platform/ShowMessage.h"
#include "ui/platform/TApplication.h"
#include "ui/platform/TVaComm.h"
#include "ui/platform/TVaTerminal.h"

#include <QCloseEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <stdexcept>

TTerminalForm* TerminalForm = nullptr;

namespace {
// The view's place in the layout; the client area is as large, so the outer
// size is 837 x 358 with the frame of a sizeable window.
constexpr int kTerminalWidth = 819;
constexpr int kTerminalHeight = 320;
}  // namespace

TTerminalForm::TTerminalForm(QWidget* parent) : QWidget(parent ? parent : TApplication::MainWindow(), Qt::Window) {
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

    // Shown after the event that found the fault has been handled: a modal
    // box inside the port's receive signal would hold the port's reading up.
    connect(VaTerminal1, &TVaTerminal::CaptureFailed, this,
            [this](const QString& reason) { Guarded([&] { captureFailed(reason); }); }, Qt::QueuedConnection);
}

void TTerminalForm::Serve(TVaComm* com, CommandRunner* commands, std::function<std::string()> selected_port) {
    com_ = com;
    commands_ = commands;
    Greeting.yield_to(commands->Gate());
    loss_ = std::make_unique<TerminalDeviceLoss>(commands->Gate(), std::move(selected_port), [](const std::string& text) {
        ShowFailure(QString::fromStdString(text));
    });
    connect(com, &TVaComm::DeviceLost, this, [this] { Guarded([this] { deviceLost(); }); });
}

TTerminalForm::~TTerminalForm() {
    if (TerminalForm == this)
        TerminalForm = nullptr;
}

void TTerminalForm::FormClose(QObject* /*Sender*/) {
    Greeting.stop();
    VaTerminal1->SetComm(nullptr);
    if (com_)
        com_->Close();
}

void TTerminalForm::deviceLost() {
    // Only while this window holds the port; the component has closed it.
    if (!com_ || !loss_ || VaTerminal1->Comm() != com_ || !isVisible())
        return;
    Greeting.stop();
    loss_->lost(NarrowPortName(com_->DeviceName()));
}

void TTerminalForm::captureFailed(const QString& reason) {
    ShowFailure(
        QString::fromStdString(terminal_capture_failed_text(VaTerminal1->CaptureFile().toStdString(), reason.toStdString())));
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

void TTerminalForm::reset_view(const std::string& capture_file) {
    VaTerminal1->Clear();
    VaTerminal1->SetCaptureFile(QString::fromStdString(capture_file));
    VaTerminal1->SetCapture(true);
    VaTerminal1->SetComm(nullptr);
}

void TTerminalForm::open_port(const std::string& port) {
    if (!com_)
        throw std::logic_error("the terminal serves no serial component");
    com_->Close();
    com_->SetDeviceName(QString::fromLocal8Bit(port));
    com_->Open();
    VaTerminal1->SetComm(com_);
}

void TTerminalForm::show_terminal() {
    show();
    raise();
    activateWindow();
    VaTerminal1->setFocus();
}

void TTerminalForm::hide_terminal() {
    hide();
}

std::string TTerminalForm::documents_folder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

PortWriter TTerminalForm::port_writer() {
    return [com = com_](std::string_view bytes) {
        if (com)
            com->WriteText(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    };
}
