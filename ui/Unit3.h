// The settings window Form3 (TForm3, caption "Config"), created third at
// start and shown by the settings readout (F5) with the module's settings in
// its key/value grid ValueListEditor1. "Write" (Button2Click) composes the
// rows into a JSON text and shows it; nothing is sent or stored. "OK"
// (Button1Click) and closing only hide the window; the rows stay until the
// next readout replaces them.
//
// The window belongs to the main window: it stays above it and has no
// task-bar entry of its own.
#pragma once

#include <QWidget>

class QPushButton;
class TValueListEditor;

class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget* owner = nullptr);
    ~TForm3() override;

    TValueListEditor* ValueListEditor1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

public slots:
    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);

protected:
    void showEvent(QShowEvent* event) override;
};

extern TForm3* Form3;
