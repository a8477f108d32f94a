#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

#include <optional>

class QPainter;

// One frame of the capture flight or the fall, in global coordinates (y downwards).
struct FlightPose {
    QPointF topCentre;
    QSizeF size;
    double angle = 0;  // degrees, clockwise on screen
    double radius = 0; // corner radius
    double frame = 0;  // opacity of the glass, outline and clip
    double inset = 0;  // white border around the photo
    double opacity = 1;
};

// The flying card's picture, prepared once per animation off the main thread: the image halved again and
// again down to the card's own size, and a copy of exactly that size, so that a frame draws from a copy at
// most twice its size. Frames whose photo covers at most `fineArea` device pixels are drawn with smooth
// sampling and antialiased edges; larger ones (the first part of a flight from a big capture, where the card
// moves fast and almost fills the screen) draw hard edges and copy the nearest pixel of the closest copy
// (a copy between the image and its first halving among them) straight into the window's store, which
// keeps every frame within a few milliseconds at any scale.
class FlightCard {
public:
    static constexpr double fineArea = 300'000;
    // Frames whose photo covers more than this many device pixels take one sample for each square of 2 x 2
    // device pixels (the card's edges stay exact to the device pixel).
    static constexpr double coarseArea = 3'200'000;
    // Rows of device pixels painted at a time where edges are hard (at most two spans a row).
    static constexpr int bandRows = 40;
    // The clip stands on the card's top edge and reaches this far above it.
    static constexpr double clipWidth = 9;
    static constexpr double clipHeight = 26;
    static constexpr double clipAbove = 14;

    FlightCard() = default;
    // `smallest` is the smallest size, in device pixels, at which the photo is drawn.
    static FlightCard prepare(const QImage &image, QSizeF smallest);

    // The card's outline with its clip, its top centre at the origin, turned by the pose's angle.
    static QPainterPath outline(const FlightPose &pose);
    // A rectangle that holds outline(), found without building it (a little larger where corners are round).
    static QRectF outlineBounds(const FlightPose &pose);
    // Paints the card of `pose` with its top centre at `topCentre` (painter coordinates), within `area`
    // when it is valid. `under` is what lies beneath the glass in a window without transparency (invalid
    // where the window is transparent).
    void paint(QPainter &painter, const FlightPose &pose, QPointF topCentre, double ratio,
               const QColor &under, const QRectF &area = QRectF()) const;

    bool isNull() const { return m_levels.isEmpty(); }
    const QList<QImage> &levels() const { return m_levels; }
    // The copy at 1/sqrt(2) of the image's size, made where large frames read from it (else null).
    const QImage &between() const { return m_between; }

private:
    enum class Sampling { smooth, nearest, coarse };
    const QImage &levelFor(double deviceWidth, Sampling sampling) const;

    // The paths of a frame that depend only on the card's size and corners, the pixel density and the way
    // its edges are drawn: made once while they stay the same (a falling card keeps them through its fall;
    // each frame then only turns and places them).
    struct Shapes {
        struct Key {
            double width = 0, height = 0, radius = 0, inset = 0, ratio = 0;
            QRgb under = 0;
            bool underValid = false, fine = false, stroked = false;
            bool operator==(const Key &) const = default;
        };
        Key key;
        QPainterPath face, photo, corners, edge, ring, outlineStroke;
    };
    const Shapes &shapesFor(const Shapes::Key &key) const;

    QList<QImage> m_levels;
    QImage m_between; // between the first two levels, for frames that sample the nearest pixel
    bool m_opaque = true;
    mutable std::optional<Shapes> m_shapes; // painting happens on one thread at a time
};
