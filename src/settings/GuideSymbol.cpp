#include "GuideSymbol.h"

#include "Glyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace {
// Stroke width as a share of the symbol's side.
constexpr double strokeShare = 0.08;

void stackedRectangles(QPainter &painter, const QRectF &box) {
    const double s = box.width();
    painter.drawRoundedRect(QRectF(box.left() + s * 0.08, box.top() + s * 0.28, s * 0.6, s * 0.5), s * 0.08,
                            s * 0.08);
    painter.drawRoundedRect(QRectF(box.left() + s * 0.32, box.top() + s * 0.12, s * 0.6, s * 0.5), s * 0.08,
                            s * 0.08);
}

void clipboard(QPainter &painter, const QRectF &box) {
    const double s = box.width();
    painter.drawRoundedRect(QRectF(box.left() + s * 0.18, box.top() + s * 0.16, s * 0.64, s * 0.76), s * 0.08,
                            s * 0.08);
    painter.drawRoundedRect(QRectF(box.left() + s * 0.36, box.top() + s * 0.08, s * 0.28, s * 0.14), s * 0.04,
                            s * 0.04);
    for (const double y : {0.45, 0.6, 0.75})
        painter.drawLine(QPointF(box.left() + s * 0.32, box.top() + s * y),
                         QPointF(box.left() + s * 0.68, box.top() + s * y));
}

void viewfinder(QPainter &painter, const QRectF &box) {
    const double s = box.width();
    const QRectF frame = box.adjusted(s * 0.1, s * 0.1, -s * 0.1, -s * 0.1);
    const double arm = s * 0.22;
    QPainterPath corners;
    corners.moveTo(frame.left(), frame.top() + arm);
    corners.lineTo(frame.topLeft());
    corners.lineTo(frame.left() + arm, frame.top());
    corners.moveTo(frame.right() - arm, frame.top());
    corners.lineTo(frame.topRight());
    corners.lineTo(frame.right(), frame.top() + arm);
    corners.moveTo(frame.right(), frame.bottom() - arm);
    corners.lineTo(frame.bottomRight());
    corners.lineTo(frame.right() - arm, frame.bottom());
    corners.moveTo(frame.left() + arm, frame.bottom());
    corners.lineTo(frame.bottomLeft());
    corners.lineTo(frame.left(), frame.bottom() - arm);
    painter.drawPath(corners);
    painter.drawEllipse(box.center(), s * 0.14, s * 0.14);
}

void photo(QPainter &painter, const QRectF &box) {
    const double s = box.width();
    const QRectF frame(box.left() + s * 0.08, box.top() + s * 0.18, s * 0.84, s * 0.64);
    painter.drawRoundedRect(frame, s * 0.08, s * 0.08);
    QPainterPath hills;
    hills.moveTo(frame.left() + s * 0.06, frame.bottom() - s * 0.06);
    hills.lineTo(frame.left() + s * 0.32, frame.top() + s * 0.3);
    hills.lineTo(frame.left() + s * 0.5, frame.bottom() - s * 0.2);
    hills.lineTo(frame.left() + s * 0.62, frame.top() + s * 0.38);
    hills.lineTo(frame.right() - s * 0.06, frame.bottom() - s * 0.06);
    painter.drawPath(hills);
    painter.drawEllipse(QPointF(frame.right() - s * 0.2, frame.top() + s * 0.16), s * 0.06, s * 0.06);
}
} // namespace

GuideSymbol::GuideSymbol(Shape shape, int side, QWidget *parent)
    : QWidget(parent)
    , m_shape(shape)
    , m_side(side) {
    setFixedSize(side, side);
}

void GuideSymbol::setShape(Shape shape) {
    if (m_shape == shape)
        return;
    m_shape = shape;
    update();
}

void GuideSymbol::setColour(const QColor &colour) {
    m_colour = colour;
    update();
}

void GuideSymbol::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = m_colour.isValid() ? m_colour : palette().color(QPalette::WindowText);
    const QRectF box(0, 0, m_side, m_side);
    if (m_shape == Shape::checkmarkCircle) {
        // Filled: a disc in the tint with a white tick.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(box);
        const double inset = m_side * 0.25;
        Glyphs::checkmark(painter, box.adjusted(inset, inset, -inset, -inset), Qt::white,
                          m_side * strokeShare * 1.2);
        return;
    }
    QPen pen(colour, qMax(1.0, m_side * strokeShare));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (m_shape) {
    case Shape::stackedRectangles:
        stackedRectangles(painter, box);
        break;
    case Shape::clipboard:
        clipboard(painter, box);
        break;
    case Shape::viewfinder:
        viewfinder(painter, box);
        break;
    case Shape::photo:
        photo(painter, box);
        break;
    case Shape::checkmarkCircle:
        break;
    }
}
