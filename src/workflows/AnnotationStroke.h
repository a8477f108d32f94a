#pragma once

#include "AnnotationTool.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

class QPainter;

// One mark on an image. Coordinates are pixels of the full-size upright image, origin at the top left, y
// growing downwards (Qt's image space).
struct AnnotationStroke {
    AnnotationTool tool = AnnotationTool::pen;
    // pen: every sampled point in order; arrow and rectangle: start and current end; text: the anchor.
    QList<QPointF> points;
    QColor color = Qt::red; // line and fill
    qreal width = 3;        // line width in image pixels
    QString text;           // the words of a text stroke; other tools ignore it
    qreal fontSize = 18;    // text size in image pixels

    // Draws the stroke into a painter whose user space is image pixels; leaves the painter's state as it was.
    void draw(QPainter &painter) const;

    friend bool operator==(const AnnotationStroke &, const AnnotationStroke &) = default;
};

// The two ends of an arrow's head: lines of 5 x width from the tip, 30 degrees either side of the shaft.
// Empty when the arrow is no longer than its width (such an arrow draws nothing).
QList<QPointF> arrowHeadEnds(QPointF first, QPointF last, qreal width);
