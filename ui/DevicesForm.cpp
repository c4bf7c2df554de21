#include "ui/DevicesForm.h"

#include "flow/port_list.h"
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
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

enum Column { kPort, kSerial, kBar, kState, kTime, kOutcome };

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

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
    resize(800, 300);

    Devices = new QTableWidget(0, static_cast<int>(std::size(kDeviceColumnTitles)), this);
    Devices->setObjectName(QStringLiteral("Devices"));
    QStringList titles;
    for (const char* title : kDeviceColumnTitles) titles << text(title);
    Devices->setHorizontalHeaderLabels(titles);
    Devices->verticalHeader()->hide();
    Devices->setSelectionMode(QAbstractItemView::NoSelection);
    Devices->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Devices->horizontalHeader()->setStretchLastSection(true);
    Devices->setColumnWidth(kPort, 150);
    Devices->setColumnWidth(kSerial, 110);
    Devices->setColumnWidth(kBar, 120);
    Devices->setColumnWidth(kState, 90);
    Devices->setColumnWidth(kTime, 50);

    ChooseFile = new QPushButton(text(kChooseFileCaption), this);
    ChooseFile->setObjectName(QStringLiteral("ChooseFile"));
    FileName = new QLabel(this);
    FileName->setObjectName(QStringLiteral("FileName"));
    FileName->setTextFormat(Qt::PlainText);
    Watch = new QCheckBox(text(kWatchCaption), this);
    Watch->setObjectName(QStringLiteral("Watch"));
    Start = new QPushButton(text(kStartCaption), this);
    Start->setObjectName(QStringLiteral("Start"));
    Retry = new QPushButton(text(kRetryCaption), this);
    Retry->setObjectName(QStringLiteral("Retry"));

    auto* file_row = new QHBoxLayout;
    file_row->addWidget(ChooseFile);
    file_row->addWidget(FileName, 1);
    auto* button_row = new QHBoxLayout;
    button_row->addWidget(Watch, 1);
    button_row->addWidget(Start);
    button_row->addWidget(Retry);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(file_row);
    layout->addWidget(Devices, 1);
    layout->addLayout(button_row);

    flow_ = std::make_unique<DevicesWindow>(static_cast<DevicesWindowSide&>(*this), commands.Gate(), record, program);
    connect(ChooseFile, &QPushButton::clicked, this, [this] { Guarded([this] { flow_->choose_file(); }); });
    connect(Start, &QPushButton::clicked, this, [this] { Guarded([this] { flow_->start(); }); });
    connect(Retry, &QPushButton::clicked, this, [this] { Guarded([this] { flow_->retry(); }); });
    connect(Watch, &QCheckBox::clicked, this, [this](bool on) { Guarded([this, on] { flow_->set_watch(on); }); });
    changed();
}

TDevicesForm::~TDevicesForm() {
    // The flow calls back into this window until it is gone.
    flow_.reset();
}

std::vector<std::string> TDevicesForm::port_list() { return BuildPortList(AvailablePortRecords()).items; }

std::optional<ChosenFile> TDevicesForm::choose_file(const FileFilter& filter) {
    dialog_.Filter = text(file_filter_text(filter));
    if (!dialog_.Execute(this)) return std::nullopt;
    return ChosenFile{QFile::encodeName(dialog_.FileName).toStdString(), dialog_.FileName.toStdString()};
}

bool TDevicesForm::fast_update_chosen() { return FastUpdateChosen(); }

bool TDevicesForm::module_check_chosen() { return ModuleCheckChosen(); }

void TDevicesForm::show_message(const std::string& message) { ShowMessage(text(message)); }

void TDevicesForm::post(std::function<void()> job) { CommandRunner::PostToUiThread(std::move(job)); }

std::string TDevicesForm::command_log_path() { return commands_.LogPath(); }

void TDevicesForm::changed() {
    if (!flow_) return;
    const DevicesWindow& flow = *flow_;
    Devices->setRowCount(static_cast<int>(flow.row_count()));
    for (int row = 0; row < Devices->rowCount(); ++row) {
        const DeviceRowText shown = flow.row(static_cast<size_t>(row));
        cell(Devices, row, kPort)->setText(text(shown.port));
        cell(Devices, row, kSerial)->setText(text(shown.serial));
        cell(Devices, row, kState)->setText(text(shown.state));
        cell(Devices, row, kTime)->setText(text(shown.time));
        QTableWidgetItem* outcome = cell(Devices, row, kOutcome);
        outcome->setText(text(shown.outcome));
        outcome->setToolTip(text(shown.outcome));
        outcome->setForeground(shown.failed ? QBrush(Qt::darkRed) : QBrush());
        auto* bar = qobject_cast<QProgressBar*>(Devices->cellWidget(row, kBar));
        if (!bar) {
            bar = new QProgressBar;
            bar->setRange(0, 100);
            Devices->setCellWidget(row, kBar, bar);
        }
        bar->setValue(shown.percent);
    }
    FileName->setText(text(flow.file_text()));
    ChooseFile->setEnabled(flow.choose_enabled());
    Start->setEnabled(flow.start_enabled());
    Retry->setEnabled(flow.retry_enabled());
    Watch->setChecked(flow.watching());
    Watch->setEnabled(flow.watching() || flow.watch_enabled());
}

void TDevicesForm::closeEvent(QCloseEvent* event) {
    // Closing would leave the devices' updates without a window to tell how
    // they went; the window stays until they have ended.
    if (!flow_->may_close()) {
        event->ignore();
        Guarded([] { ShowMessage(QString::fromUtf8(CommandGate::close_refusal())); });
        return;
    }
    QWidget::closeEvent(event);
}

void TDevicesForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) Guarded([this] { flow_->refresh(); });
}
