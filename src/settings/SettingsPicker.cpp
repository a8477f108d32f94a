#include "SettingsPicker.h"

#include <QWheelEvent>

SettingsPicker::SettingsPicker(QWidget *parent)
    : QComboBox(parent) {
    setFocusPolicy(Qt::StrongFocus); // not WheelFocus: a wheel turn must not pick the control up
}

void SettingsPicker::wheelEvent(QWheelEvent *event) {
    event->ignore(); // passed on to the page, which scrolls
}
