// A combo box that announces each opening of its drop-down list before the
// list is shown (DropDown), so that a handler can rebuild the entries first.
#pragma once

#include <QComboBox>

class TComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    void showPopup() override {
        emit DropDown(this);
        QComboBox::showPopup();
    }

signals:
    void DropDown(QObject* Sender);
};
