#pragma once

#include <QColor>
#include <QWidget>

// A small symbol of the setup window, drawn as our own paths in a square of the given side.
class GuideSymbol : public QWidget {
    Q_OBJECT
public:
    enum class Shape {
        stackedRectangles, // the header: two overlapping rectangles
        clipboard,         // clipboard receiving
        viewfinder,        // the system screenshot takeover
        photo,             // a test that waits for an image
        checkmarkCircle,   // a test that passed
    };

    GuideSymbol(Shape shape, int side, QWidget *parent = nullptr);

    Shape shape() const { return m_shape; }
    void setShape(Shape shape);
    // The tint; an invalid colour draws in the text colour.
    void setColour(const QColor &colour);

    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Shape m_shape;
    int m_side;
    QColor m_colour;
};
