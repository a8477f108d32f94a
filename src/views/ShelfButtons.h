#pragma once

#include "ShelfStyle.h"

#include <QAbstractButton>

class Line;

// The shelf's Select button: flips multiple selection mode; accent-filled while the mode is on.
class SelectButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr double height = 28;
    static constexpr double horizontalPadding = 9;
    static constexpr double iconSide = 12;
    static constexpr double iconGap = 4;

    SelectButton(Line &line, QWidget *parent = nullptr);
    void setShelfStyle(const ShelfStyle &style);
    QSize sizeHint() const override;
    // Texts follow the current preferred language; call before showing or measuring.
    void refreshTexts();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Line &m_line;
    ShelfStyle m_style;
};

// The shelf's Settings button: a gear on a round material backing; asks the shell for the settings window.
class SettingsButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int side = 32;

    SettingsButton(Line &line, QWidget *parent = nullptr);
    void setShelfStyle(const ShelfStyle &style);
    QSize sizeHint() const override { return QSize(side, side); }
    void refreshTexts();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ShelfStyle m_style;
};
