#pragma once

#include <QImage>
#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QSlider;
class ComparisonCanvas;

// The comparison window's content: two decoded images side by side, or stacked with a movable divider (left
// of it the first image, right of it the second). Its only state is the mode and the divider position.
class ComparisonView : public QWidget {
    Q_OBJECT
public:
    enum Mode { sideBySide = 0, divider = 1 };
    static constexpr int sliderSteps = 10000; // the slider moves without visible steps

    ComparisonView(QImage first, QImage second, QStringList names, QWidget *parent = nullptr);

    int mode() const { return m_mode; }
    double fraction() const { return m_fraction; }
    void setMode(int mode);
    void setFraction(double fraction);
    const QImage &first() const { return m_first; }
    const QImage &second() const { return m_second; }

Q_SIGNALS:
    void stateChanged();

private:
    QImage m_first;
    QImage m_second;
    int m_mode = sideBySide;
    double m_fraction = 0.5;
    ComparisonCanvas *m_canvas;
    QAbstractButton *m_sideBySideButton;
    QAbstractButton *m_dividerButton;
    QWidget *m_sliderRow;
    QSlider *m_slider;
};

// The image area: paints the current mode and moves the divider under the pointer in divider mode.
class ComparisonCanvas : public QWidget {
    Q_OBJECT
public:
    explicit ComparisonCanvas(ComparisonView &view);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void follow(QMouseEvent *event);
    ComparisonView &m_view;
};
