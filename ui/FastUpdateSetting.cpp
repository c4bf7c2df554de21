#include "ui/FastUpdateSetting.h"

#include <QAction>
#include <QSettings>
#include <QWidget>

namespace {

QSettings Settings() { return QSettings(QStringLiteral("Pelorus"), QStringLiteral("pelorus-wifi-update")); }

constexpr const char* kKey = "flash/fast";

}  // namespace

bool FastUpdateChosen() { return Settings().value(QLatin1String(kKey), false).toBool(); }

void SetFastUpdateChosen(bool chosen) { Settings().setValue(QLatin1String(kKey), chosen); }

void AddFastUpdateChoice(QWidget* button) {
    auto* action = new QAction(QString::fromUtf8(kFastUpdateChoice), button);
    action->setObjectName(QStringLiteral("FastUpdateChoice"));
    action->setCheckable(true);
    // Read again each time the menu opens: another window may have changed it.
    QObject::connect(action, &QAction::toggled, button, [](bool checked) { SetFastUpdateChosen(checked); });
    button->addAction(action);
    button->setContextMenuPolicy(Qt::ActionsContextMenu);
    action->setChecked(FastUpdateChosen());
}
