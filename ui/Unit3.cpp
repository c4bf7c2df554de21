#include "ui/Unit3.h"

#include "ui/MainForm.h"
#include "ui/platform/Centre.h"
#include "ui/platform/FormFont.h"

#include <QShowEvent>

TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* parent) : QWidget(parent) {
    Form3 = this;
    setWindowTitle(QStringLiteral("Config"));
    setFont(FormFont());
    resize(550, 489);
}

TForm3::~TForm3() {
    if (Form3 == this)
        Form3 = nullptr;
}

void TForm3::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        CentreOver(this, Form2);
}
