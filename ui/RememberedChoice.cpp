/*
 * Keeps a menu tick and its stored setting in step both ways: toggling the entry writes the
 * setting, and a context-menu event on the owner reads it back into the tick. Each read or write
 * opens its own QSettings object, so no value is cached here.
 */
#include "ui/RememberedChoice.h"

#include <QAction>
#include <QEvent>
#include <QSettings>
#include <QSignalBlocker>
#include <QWidget>

namespace {

QSettings Settings() { return QSettings(QStringLiteral("Pelorus"), QStringLiteral("pelorus-wifi-update")); }

// Puts the stored tick on the entry before the owner's menu is built from it.
class TickRefresher : public QObject {
public:
    TickRefresher(QAction* action, const char* key) : QObject(action), action_(action), key_(key) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ContextMenu) {
            // Not the user's toggle: nothing to write back.
            const QSignalBlocker quiet(action_);
            action_->setChecked(RememberedChoice(key_));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAction* action_;
    // The pointer is kept, not the text, so the key must outlive the action; a string constant
    // does.
    const char* key_;
};

}  // namespace

bool RememberedChoice(const char* key) { return Settings().value(QLatin1String(key), false).toBool(); }

void SetRememberedChoice(const char* key, bool chosen) { Settings().setValue(QLatin1String(key), chosen); }

QAction* AddRememberedChoice(QWidget* owner, const char* text, const char* key, const char* object_name) {
    auto* action = new QAction(QString::fromUtf8(text), owner);
    action->setObjectName(QLatin1String(object_name));
    action->setCheckable(true);
    // Set before the connection below, so that restoring the stored tick does not write it back.
    action->setChecked(RememberedChoice(key));
    QObject::connect(action, &QAction::toggled, owner, [key](bool checked) { SetRememberedChoice(key, checked); });
    owner->installEventFilter(new TickRefresher(action, key));
    owner->addAction(action);
    owner->setContextMenuPolicy(Qt::ActionsContextMenu);
    return action;
}
