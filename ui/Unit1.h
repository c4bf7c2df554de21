// The diagnostic terminal window TerminalForm (TTerminalForm), created second
// at start and shown by F1 of the main window. Closing it only hides it; its
// close handler (FormClose) lets go of the main window's serial component.
#pragma once

#include <QWidget>

class TTerminalForm : public QWidget {
    Q_OBJECT
public:
    explicit TTerminalForm(QWidget* parent = nullptr);
    ~TTerminalForm() override;

public slots:
    void FormClose(QObject* Sender);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

extern TTerminalForm* TerminalForm;
