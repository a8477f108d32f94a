/*
 * Draws small icons as vector paths that scale with the box the caller passes. Each function first
 * creates a guard object that saves the painter and restores it on return, so pen and brush can be
 * changed freely in between. Coordinates are fractions of the box, and line widths come either
 * from a weight argument or from the box width. Gaps and holes are made by subtracting one path
 * from another, so whatever lies behind the icon shows through them.
 */
#include "Glyphs.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace {
QPen strokePen(const QColor &colour, double width) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Points given as fractions of a box: (0, 0) is its top left, (1, 1) its bottom right.
struct UnitBox {
    QRectF box;
    // For a 20 by 20 box at (10, 10), (0.18, 0.52) becomes (13.6, 20.4).
    QPointF operator()(double x, double y) const {
        return {box.left() + x * box.width(), box.top() + y * box.height()};
    }
};

// Paints one glyph antialiased and leaves the painter as it found it.
class GlyphPainting {
public:
    // Needs a named local variable: a temporary would restore the painter at the end of its own
    // statement, before anything is drawn.
    explicit GlyphPainting(QPainter &painter)
        : m_painter(painter) {
        m_painter.save();
        m_painter.setRenderHint(QPainter::Antialiasing);
    }
    ~GlyphPainting() { m_painter.restore(); }
    // A copy would call restore() a second time for a single save().
    GlyphPainting(const GlyphPainting &) = delete;
    GlyphPainting &operator=(const GlyphPainting &) = delete;

private:
    QPainter &m_painter;
};

QPainterPath tick(const QRectF &box) {
    const UnitBox at{box};
    QPainterPath path;
    path.moveTo(at(0.18, 0.52));
    path.lineTo(at(0.42, 0.75));
    path.lineTo(at(0.82, 0.27));
    return path;
}
} // namespace

namespace Glyphs {

void checkmarkCircle(QPainter &painter, const QRectF &box, const QColor &colour, double weight) {
    const GlyphPainting painting(painter);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(strokePen(colour, weight));
    // The pen is centred on the ellipse, so moving it in by half the weight keeps the ring inside
    // the box. With a box of 20 and a weight of 2 the ellipse is 18 across and its stroke ends at
    // the box edge.
    const double inset = weight / 2;
    painter.drawEllipse(box.adjusted(inset, inset, -inset, -inset));
    painter.drawPath(
        tick(box.adjusted(box.width() * 0.2, box.height() * 0.2, -box.width() * 0.2, -box.height() * 0.2)));
}

void gear(QPainter &painter, const QRectF &box, const QColor &colour, double weight) {
    const GlyphPainting painting(painter);
    const QPointF centre = box.center();
    const double outer = box.width() / 2;
    const double inner = outer * 0.74;
    constexpr int teeth = 8;
    QPainterPath body;
    for (int i = 0; i < teeth * 4; ++i) {
        // Each tooth: two points on the outer radius, then two in the valley.
        const double angle = (i - 0.5) * std::numbers::pi * 2 / (teeth * 4);
        const double radius = (i % 4 == 0 || i % 4 == 1) ? outer : inner;
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        i == 0 ? body.moveTo(point) : body.lineTo(point);
    }
    body.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(centre, outer * 0.32, outer * 0.32);
    // This stroke rounds the corners of the teeth. It is centred on the edge, so it also narrows
    // the hole by a quarter of the weight all round.
    painter.setPen(strokePen(colour, weight * 0.5));
    painter.setBrush(colour);
    painter.drawPath(body.subtracted(hole));
}

void cross(QPainter &painter, const QRectF &box, const QColor &colour, double weight) {
    const GlyphPainting painting(painter);
    painter.setPen(strokePen(colour, weight));
    // The lines end exactly in the corners, so the round caps reach half the weight beyond them.
    painter.drawLine(box.topLeft(), box.bottomRight());
    painter.drawLine(box.topRight(), box.bottomLeft());
}

void checkmark(QPainter &painter, const QRectF &box, const QColor &colour, double weight) {
    const GlyphPainting painting(painter);
    // Without this, drawPath would also fill the open tick with the brush the caller had set.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(strokePen(colour, weight));
    painter.drawPath(tick(box));
}

void lock(QPainter &painter, const QRectF &box, const QColor &colour) {
    const GlyphPainting painting(painter);
    const double w = box.width(), h = box.height();
    const QRectF body(box.left(), box.top() + 0.45 * h, w, 0.55 * h);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(body, w * 0.12, w * 0.12);
    painter.setBrush(Qt::NoBrush);
    // Flat caps end the legs exactly at the top of the body; round ones would run into it and show
    // as darker spots in a translucent colour.
    painter.setPen(QPen(colour, w * 0.16, Qt::SolidLine, Qt::FlatCap));
    const QRectF shackle(box.left() + 0.2 * w, box.top() + 0.05 * h, 0.6 * w, 0.7 * h);
    // Angles are in sixteenths of a degree, counterclockwise from three o'clock, so this is the
    // upper half of the ellipse. It ends at 0.40 of the height while the body starts at 0.45; the
    // two lines below bridge that gap.
    painter.drawArc(shackle, 0, 180 * 16);
    painter.drawLine(QPointF(shackle.left(), shackle.center().y()), QPointF(shackle.left(), body.top()));
    painter.drawLine(QPointF(shackle.right(), shackle.center().y()), QPointF(shackle.right(), body.top()));
}

void crossCircleFilled(QPainter &painter, const QRectF &box, const QColor &colour) {
    const GlyphPainting painting(painter);
    QPainterPath disc;
    disc.addEllipse(box);
    const double w = box.width();
    const QRectF arms = box.adjusted(w * 0.32, w * 0.32, -w * 0.32, -w * 0.32);
    QPainterPath cutLines;
    cutLines.moveTo(arms.topLeft());
    cutLines.lineTo(arms.bottomRight());
    cutLines.moveTo(arms.topRight());
    cutLines.lineTo(arms.bottomLeft());
    // Only the pen's geometry matters here, not its colour: createStroke turns the lines into an
    // outline that can be subtracted from the disc.
    QPainterPathStroker stroker(QPen(Qt::black, w * 0.12, Qt::SolidLine, Qt::RoundCap));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(disc.subtracted(stroker.createStroke(cutLines)));
}

namespace {
// A push pin leaning right: a round head, a collar and a needle towards the bottom left.
QPainterPath pinShape(const QRectF &box) {
    const double w = box.width(), h = box.height();
    const UnitBox at{box};
    QPainterPath head;
    head.addEllipse(at(0.62, 0.36), 0.2 * w, 0.2 * h);
    QPainterPath collar;
    collar.moveTo(at(0.30, 0.42));
    collar.lineTo(at(0.56, 0.68));
    collar.lineTo(at(0.42, 0.78));
    collar.lineTo(at(0.20, 0.56));
    collar.closeSubpath();
    QPainterPath needle;
    needle.moveTo(at(0.36, 0.64));
    needle.lineTo(at(0.10, 0.90));
    QPainterPathStroker stroker(QPen(Qt::black, 0.09 * w, Qt::SolidLine, Qt::RoundCap));
    // The parts overlap. Uniting them gives one outline, where simply adding them to one path
    // would leave holes in the overlaps under the default odd-even fill. It also lets pinSlash cut
    // through all of them at once.
    return head.united(collar).united(stroker.createStroke(needle));
}
} // namespace

void pin(QPainter &painter, const QRectF &box, const QColor &colour) {
    const GlyphPainting painting(painter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(pinShape(box));
}

void pinSlash(QPainter &painter, const QRectF &box, const QColor &colour) {
    const GlyphPainting painting(painter);
    const double w = box.width();
    QPainterPath slash;
    slash.moveTo(box.left() + 0.08 * w, box.top() + 0.08 * w);
    slash.lineTo(box.right() - 0.08 * w, box.bottom() - 0.08 * w);
    // The slash cuts a gap through the pin, then is drawn in it.
    QPainterPathStroker gap(QPen(Qt::black, 0.22 * w, Qt::SolidLine, Qt::RoundCap));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // The gap is 0.22 of the width and the slash 0.09, which leaves 0.065 clear on each side: 1.3
    // for a box 20 wide.
    painter.drawPath(pinShape(box).subtracted(gap.createStroke(slash)));
    painter.setPen(strokePen(colour, 0.09 * w));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(slash);
}

void pencilTip(QPainter &painter, const QRectF &box, const QColor &colour) {
    const GlyphPainting painting(painter);
    const double w = box.width();
    const UnitBox at{box};
    // A pencil lying from the top right to the bottom left, its tip filled.
    QPainterPath body;
    body.moveTo(at(0.70, 0.08));
    body.lineTo(at(0.92, 0.30));
    body.lineTo(at(0.34, 0.88));
    body.lineTo(at(0.12, 0.66));
    body.closeSubpath();
    QPainterPath tip;
    tip.moveTo(at(0.12, 0.66));
    tip.lineTo(at(0.34, 0.88));
    tip.lineTo(at(0.06, 0.94));
    tip.closeSubpath();
    painter.setPen(strokePen(colour, 0.08 * w));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(body);
    // The pen stays set, so the tip is outlined as well as filled and joins the body's stroke
    // without a step.
    painter.setBrush(colour);
    painter.drawPath(tip);
}

void ellipsis(QPainter &painter, const QRectF &box, const QColor &colour) {
    const GlyphPainting painting(painter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // For a box 20 wide the radius is 1.8 and the centres are at 4, 10 and 16, which leaves 2.4
    // between dots.
    const double r = box.width() * 0.09;
    for (double x : {0.2, 0.5, 0.8})
        painter.drawEllipse(QPointF(box.left() + x * box.width(), box.center().y()), r, r);
}

void undoArrow(QPainter &painter, const QRectF &box, const QColor &colour) {
    const GlyphPainting painting(painter);
    const double w = box.width();
    const UnitBox at{box};
    // A shaft that leaves to the left and bends back down, with its head at the left end.
    QPainterPath shaft;
    shaft.moveTo(at(0.18, 0.38));
    shaft.lineTo(at(0.62, 0.38));
    // Both control points are at 0.98, but the curve itself only reaches 0.89 of the width, so the
    // stroke stays inside the box.
    shaft.cubicTo(at(0.98, 0.38), at(0.98, 0.86), at(0.62, 0.86));
    shaft.lineTo(at(0.40, 0.86));
    QPainterPath head;
    head.moveTo(at(0.38, 0.16));
    head.lineTo(at(0.14, 0.38));
    head.lineTo(at(0.38, 0.60));
    painter.setPen(strokePen(colour, 0.1 * w));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shaft);
    painter.drawPath(head);
}

} // namespace Glyphs
