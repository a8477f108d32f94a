#pragma once

#include <QComboBox>

// A drop-down of the settings page. The wheel never changes its choice: a wheel turn over it scrolls the
// page, focused or not, so scrolling through the settings changes none of them. Clicks and the keyboard
// choose as usual; the wheel does not take the focus.
class SettingsPicker final : public QComboBox {
    Q_OBJECT
public:
    explicit SettingsPicker(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};
