// The settings window Form3 (TForm3, caption "Config"), created third at
// start and shown by the settings readout (F5). Closing it only hides it.
#pragma once

#include <QWidget>

class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);
    ~TForm3() override;

protected:
    void showEvent(QShowEvent* event) override;
};

extern TForm3* Form3;
