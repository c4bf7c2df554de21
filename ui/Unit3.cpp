/*
 * Lays out a key/value grid with two buttons at fixed pixel positions and reads the grid back on
 * request. Both clicks run inside Guarded, so an exception from reading or composing the rows ends
 * in the error box instead of passing through Qt. The rows live only in the grid: code outside
 * fills it through the public pointer, and Button2Click copies them out afresh at each click.
 */
#include "ui/Unit3.h"

#include "settings/settings_composition.h"
#include "ui/platform/Centre.h"
#include "ui/platform/FormFont.h"
#include "ui/platform/Guarded.h"
#include "ui/platform/ShowMessage.h"
#include "ui/platform/TApplication.h"
#include "ui/platform/TValueListEditor.h"

#include <QPushButton>
#include <QShowEvent>

TForm3* Form3 = nullptr;

// Qt::Window keeps this a separate window although it has a parent; the parent still deletes it.
// Without an owner, the main window is looked up at this moment.
TForm3::TForm3(QWidget* owner) : QWidget(owner ? owner : TApplication::MainWindow(), Qt::Window) {
    Form3 = this;
    setWindowTitle(QStringLiteral("Config"));
    setFont(FormFont());
    resize(550, 489);

    // The controls keep their place and size when the window is resized.
    ValueListEditor1 = new TValueListEditor(this);
    ValueListEditor1->setObjectName(QStringLiteral("ValueListEditor1"));
    // The grid spans x 2 to 547 and ends at y 447, leaving the strip below for the buttons at y
    // 456.
    ValueListEditor1->setGeometry(2, 6, 545, 441);
    ValueListEditor1->setColumnWidth(0, 243);
    ValueListEditor1->setColumnWidth(1, 296);

    auto button = [this](const char* name, const QString& caption, int left) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        b->setGeometry(left, 456, 75, 25);
        return b;
    };
    Button1 = button("Button1", QStringLiteral("OK"), 2);
    Button2 = button("Button2", QStringLiteral("Write"), 472);
    setTabOrder(ValueListEditor1, Button1);
    setTabOrder(Button1, Button2);

    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(Button1); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(Button2); }); });
}

TForm3::~TForm3() {
    if (Form3 == this)
        Form3 = nullptr;
}

void TForm3::Button1Click(QObject* /*Sender*/) {
    close();
}

void TForm3::Button2Click(QObject* /*Sender*/) {
    // Composed as 8-bit text in the locale's encoding, as the cells are read.
    std::vector<SettingsRow> rows;
    // Counting starts at 1, so row 0 never reaches the JSON and a RowCount of 1 composes an empty
    // list.
    for (int i = 1; i < ValueListEditor1->RowCount(); ++i)
        rows.push_back({ValueListEditor1->Cells(0, i).toLocal8Bit().toStdString(),
                        ValueListEditor1->Cells(1, i).toLocal8Bit().toStdString()});
    const std::string text = compose_settings_json(rows);
    ShowMessage(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
}

void TForm3::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window; skipping them keeps the place the user gave it.
    if (!event->spontaneous())
        CentreOver(this, TApplication::MainWindow());
}
