// The main window's keys: F1 clicks the hidden Button2 (the terminal), F5
// the hidden Button3 (the settings readout), where the focus is on the form,
// Button1 or the port list, and not while a command runs; Enter on Button1
// clicks it; Esc presses "Стоп" while an update runs, wherever the focus is.
// A key is otherwise not taken: the control handles it as usual.
// The flash button's context menu shows the choices made meanwhile.
#include "ui/MainForm.h"

#include "ui/CommandRunner.h"
#include "ui/StageLine.h"
#include "ui/platform/Guarded.h"
#include "ui/platform/TComboBox.h"
#include "window/update_stop_button.h"

#include <QKeyEvent>
#include <QPushButton>

void TForm2::FormKeyDown(QObject* /*Sender*/, int Key, Qt::KeyboardModifiers /*Shift*/) {
    if (Commands->Busy())
        return;
    if (Key == Qt::Key_F1)
        Button2->click();
    if (Key == Qt::Key_F5)
        Button3->click();
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    // Another window of the program may have changed a choice meanwhile:
    // the menu shows it, and so does the line.
    if (event->type() == QEvent::ContextMenu && watched == Button1 && !Commands->Busy())
        ShowStageLine(Stage);
    if (event->type() == QEvent::KeyPress && (watched == Button1 || watched == ComPorts)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && stop_->press())
            return true;
        Guarded([&] { FormKeyDown(watched, key->key(), key->modifiers()); });
        // Enter clicks the focused button, as Space does.
        if (watched == Button1 && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            if (!key->isAutoRepeat())
                Button1->click();
            return true;
        }
    }
    // The key is not consumed: the control handles it as usual.
    return QWidget::eventFilter(watched, event);
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && stop_->press())
        return;
    // Keys that a control did not take arrive here too; only the form's own
    // keys (no control focused) are the form's, or F1 would click twice.
    QWidget* focused = focusWidget();
    if (focused == nullptr || focused == this)
        Guarded([&] { FormKeyDown(this, event->key(), event->modifiers()); });
    QWidget::keyPressEvent(event);
}
