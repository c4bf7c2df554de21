#include "ui/Unit1.h"

#include "ui/MainForm.h"
#include "ui/platform/Centre.h"
#include "ui/platform/FormFont.h"
#include "ui/platform/Guarded.h"
#include "ui/platform/TVaComm.h"

#include <QCloseEvent>
#include <QShowEvent>

TTerminalForm* TerminalForm = nullptr;

namespace {
// Outer size 837 x 358 less the frame of a sizeable window.
constexpr int kClientWidth = 821;
constexpr int kClientHeight = 319;
}  // namespace

TTerminalForm::TTerminalForm(QWidget* parent) : QWidget(parent) {
    TerminalForm = this;
    setWindowTitle(QStringLiteral("TerminalForm"));
    setFont(FormFont());
    resize(kClientWidth, kClientHeight);
}

TTerminalForm::~TTerminalForm() {
    if (TerminalForm == this)
        TerminalForm = nullptr;
}

void TTerminalForm::FormClose(QObject* /*Sender*/) {
    if (Form2) {
        Form2->COM->DetachTerminal();
        Form2->COM->Close();
    }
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
