/*
 * Shows a DevicesWindow flow as a table with buttons and passes the user's actions on to it. A
 * click runs through Guarded into flow_, and the flow comes back through the DevicesWindowSide
 * overrides for ports, a file, settings, messages and queued jobs. changed() is the one way state
 * reaches the screen: it reads everything from the flow again and redraws all rows and controls.
 * The two sides call each other, so the flow is made after the widgets and destroyed before them.
 */
#include "ui/DevicesForm.h"

#include "ports/port_list.h"
#include "ui/CommandRunner.h"
#include "ui/FastUpdateSetting.h"
#include "ui/ModuleCheckSetting.h"
#include "ui/platform/FormFont.h"
#include "ui/platform/Guarded.h"
#include "ui/platform/PortSource.h"
#include "ui/platform/ShowMessage.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// A QTableWidget cell has no item until one is set, so the first use of a cell makes it and later
// calls reuse it. setItem gives the item to the table, which deletes it with its row.
QTableWidgetItem* cell(QTableWidget* table, int row, int column) {
    QTableWidgetItem* item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table->setItem(row, column, item);
    }
    return item;
}

}  // namespace

TDevicesForm::TDevicesForm(CommandRunner& commands, FlashRecord* record, const std::string& program)
    : commands_(commands) {
    setObjectName(QStringLiteral("DevicesForm"));
    setWindowTitle(text(kDevicesWindowTitle));
    setFont(FormFont());
    resize(900, 420);

    // The column count follows kDeviceColumnTitles, so the column constants used below have to
    // match the order of that array.
    Devices = new QTableWidget(0, static_cast<int>(std::size(kDeviceColumnTitles)), this);
    Devices->setObjectName(QStringLiteral("Devices"));
    QStringList titles;
    for (const char* title : kDeviceColumnTitles) titles << text(title);
    Devices->setHorizontalHeaderLabels(titles);
    Devices->verticalHeader()->hide();
    Devices->setSelectionMode(QAbstractItemView::NoSelection);
    Devices->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Devices->horizontalHeader()->setStretchLastSection(true);
    // A reason is read whole: its cell wraps and its row grows to it.
    Devices->setWordWrap(true);
    // The six fixed widths add up to 580 of the initial 900 pixels; the last column stretches over
    // what remains, a little over 300.
    Devices->setColumnWidth(kPortColumn, 150);
    Devices->setColumnWidth(kSerialColumn, 110);
    Devices->setColumnWidth(kBarColumn, 120);
    Devices->setColumnWidth(kStateColumn, 90);
    Devices->setColumnWidth(kTimeColumn, 50);
    Devices->setColumnWidth(kStopColumn, 60);

    ChooseFile = new QPushButton(text(kChooseFileCaption), this);
    ChooseFile->setObjectName(QStringLiteral("ChooseFile"));
    FileName = new QLabel(this);
    FileName->setObjectName(QStringLiteral("FileName"));
    // Plain text keeps a file name that contains something like "<b>" from being drawn as markup.
    FileName->setTextFormat(Qt::PlainText);
    auto* port_label = new QLabel(text(kTypedPortCaption), this);
    PortBox = new QLineEdit(this);
    PortBox->setObjectName(QStringLiteral("PortBox"));
    port_label->setBuddy(PortBox);
    AddPort = new QPushButton(text(kAddPortCaption), this);
    AddPort->setObjectName(QStringLiteral("AddPort"));
    Summary = new QLabel(this);
    Summary->setObjectName(QStringLiteral("Summary"));
    Summary->setTextFormat(Qt::PlainText);
    Summary->setWordWrap(true);
    Watch = new QCheckBox(text(kWatchCaption), this);
    Watch->setObjectName(QStringLiteral("Watch"));
    WatchNote = new QLabel(this);
    WatchNote->setObjectName(QStringLiteral("WatchNote"));
    WatchNote->setTextFormat(Qt::PlainText);
    WatchNote->setWordWrap(true);
    Start = new QPushButton(text(kStartCaption), this);
    Start->setObjectName(QStringLiteral("Start"));
    Retry = new QPushButton(text(kRetryCaption), this);
    Retry->setObjectName(QStringLiteral("Retry"));

    auto* file_row = new QHBoxLayout;
    file_row->addWidget(ChooseFile);
    file_row->addWidget(FileName, 1);
    file_row->addWidget(port_label);
    file_row->addWidget(PortBox);
    file_row->addWidget(AddPort);
    auto* button_row = new QHBoxLayout;
    button_row->addWidget(Watch, 1);
    button_row->addWidget(Start);
    button_row->addWidget(Retry);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(file_row);
    layout->addWidget(Devices, 1);
    layout->addWidget(Summary);
    layout->addLayout(button_row);
    layout->addWidget(WatchNote);

    // Every widget exists by now, because changed() touches them all. The cast is written here
    // since the base is private and make_unique could not convert to it. While the flow is being
    // constructed flow_ is still null, so a changed() from there does nothing.
    flow_ = std::make_unique<DevicesWindow>(static_cast<DevicesWindowSide&>(*this), commands.Gate(), record, program);
    connect(ChooseFile, &QPushButton::clicked, this, [this] { Guarded([this] { flow_->choose_file(); }); });
    const auto add_port = [this] { Guarded([this] { flow_->add_port(PortBox->text().toStdString()); }); };
    connect(AddPort, &QPushButton::clicked, this, add_port);
    connect(PortBox, &QLineEdit::returnPressed, this, add_port);
    connect(Start, &QPushButton::clicked, this, [this] { Guarded([this] { flow_->start(); }); });
    connect(Retry, &QPushButton::clicked, this, [this] { Guarded([this] { flow_->retry(); }); });
    // clicked, unlike toggled, is not emitted by setChecked, so the redraw in changed() cannot
    // call set_watch again.
    connect(Watch, &QCheckBox::clicked, this, [this](bool on) { Guarded([this, on] { flow_->set_watch(on); }); });
    changed();
}

// reset() empties flow_ before it deletes the flow, so a changed() made during that deletion
// returns at once.
TDevicesForm::~TDevicesForm() {
    // The flow calls back into this window until it is gone.
    flow_.reset();
}

std::vector<std::string> TDevicesForm::port_list() { return BuildPortList(AvailablePortRecords()).items; }

// A cancelled dialog gives nullopt. Otherwise the same name is returned twice, first in the file
// system's encoding, then in UTF-8.
std::optional<ChosenFile> TDevicesForm::choose_file(const FileFilter& filter) {
    dialog_.Filter = text(file_filter_text(filter));
    if (!dialog_.Execute(this)) return std::nullopt;
    return ChosenFile{QFile::encodeName(dialog_.FileName).toStdString(), dialog_.FileName.toStdString()};
}

bool TDevicesForm::fast_update_chosen() { return FastUpdateChosen(); }

bool TDevicesForm::module_check_chosen() { return ModuleCheckChosen(); }

void TDevicesForm::show_message(const std::string& message) { ShowMessage(text(message)); }

// Returns without waiting for the job, so a thread of the flow that calls it is not held up by the
// window.
void TDevicesForm::post(std::function<void()> job) { CommandRunner::PostToUiThread(std::move(job)); }

std::string TDevicesForm::command_log_path() { return commands_.LogPath(); }

// Null when the row has no button yet or does not exist; showRow relies on this to know when to
// make one.
QPushButton* TDevicesForm::StopButton(int row) const {
    return qobject_cast<QPushButton*>(Devices->cellWidget(row, kStopColumn));
}

// `row` must be a current row of both the flow and the table. The bar and the button are made on
// the first drawing and kept for later ones; setCellWidget hands them to the table.
void TDevicesForm::showRow(int row) {
    const DeviceRowText shown = flow_->row(static_cast<size_t>(row));
    cell(Devices, row, kPortColumn)->setText(text(shown.port));
    cell(Devices, row, kSerialColumn)->setText(text(shown.serial));
    cell(Devices, row, kStateColumn)->setText(text(shown.state));
    cell(Devices, row, kTimeColumn)->setText(text(shown.time));
    QTableWidgetItem* outcome = cell(Devices, row, kOutcomeColumn);
    outcome->setText(text(shown.outcome));
    outcome->setToolTip(text(shown.outcome));
    // An empty brush brings back the normal text colour, so a row that failed earlier loses its
    // red once it no longer counts as failed.
    outcome->setForeground(shown.failed ? QBrush(Qt::darkRed) : QBrush());
    auto* bar = qobject_cast<QProgressBar*>(Devices->cellWidget(row, kBarColumn));
    if (!bar) {
        bar = new QProgressBar;
        bar->setRange(0, 100);
        Devices->setCellWidget(row, kBarColumn, bar);
    }
    bar->setValue(shown.percent);
    QPushButton* stop = StopButton(row);
    if (!stop) {
        stop = new QPushButton(text(kStopCaption));
        stop->setObjectName(QStringLiteral("Stop"));
        // The row it stands in now, not the one it was made for: rows come and go.
        connect(stop, &QPushButton::clicked, this, [this, stop] {
            // The position is looked up at the click: a button found in the third row gives at = 2
            // and stops device 2. A button no longer in the table stops nothing.
            for (int at = 0; at < Devices->rowCount(); ++at)
                if (StopButton(at) == stop) Guarded([this, at] { flow_->stop(static_cast<size_t>(at)); });
        });
        Devices->setCellWidget(row, kStopColumn, stop);
    }
    stop->setEnabled(shown.stoppable);
}

void TDevicesForm::changed() {
    if (!flow_) return;
    const DevicesWindow& flow = *flow_;
    // Row n of the table is row n of the flow. Shrinking deletes the surplus rows with their cell
    // widgets; new rows start empty and are filled by showRow.
    Devices->setRowCount(static_cast<int>(flow.row_count()));
    for (int row = 0; row < Devices->rowCount(); ++row) showRow(row);
    // Comes after the texts are set, since the heights are computed from the wrapped contents.
    Devices->resizeRowsToContents();
    FileName->setText(text(flow.file_text()));
    ChooseFile->setEnabled(flow.choose_enabled());
    Start->setEnabled(flow.start_enabled());
    Retry->setEnabled(flow.retry_enabled());
    Summary->setText(text(flow.summary_text()));
    Summary->setVisible(!Summary->text().isEmpty());
    Watch->setChecked(flow.watching());
    // A running watch can always be switched off, even when a new one could not be started now.
    Watch->setEnabled(flow.watching() || flow.watch_enabled());
    WatchNote->setText(text(flow.watch_note()));
    WatchNote->setVisible(!WatchNote->text().isEmpty());
}

void TDevicesForm::closeEvent(QCloseEvent* event) {
    // The flow ends the watch; while devices are updated the window stays,
    // to tell how they went, and the flow says what to do.
    bool may_close = true;
    // If close() throws, may_close keeps its true and the window closes after the error is shown.
    Guarded([&] { may_close = flow_->close(); });
    if (!may_close) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TDevicesForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window; only a
    // show made by the program refreshes the flow.
    if (!event->spontaneous()) Guarded([this] { flow_->refresh(); });
}
