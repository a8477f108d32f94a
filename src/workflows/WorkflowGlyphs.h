#pragma once

#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QSizeF>

class QPainter;

// Our own small drawings for the workflow windows' buttons.
enum class WorkflowGlyph {
    chevronLeft,
    chevronRight,
    pencil,
    pin,
    pinSlash,
    ellipsis,
    trash,
    undo,
    leftRight,
    tray,
    warning,
    photo
};

// The glyph drawn in the given colour at the given logical size, sharp at the screen's device pixel ratio.
QIcon workflowIcon(WorkflowGlyph glyph, const QColor &color, int size = 16);
void paintWorkflowGlyph(QPainter &painter, WorkflowGlyph glyph, const QRectF &box, const QColor &color);

// The largest rectangle of the image's aspect ratio that fits in the frame, centred in it; empty for an empty
// image or frame.
QRectF fittedRect(QSizeF image, const QRectF &frame);
// Draws the image scaled to fit the frame and centred, with smooth scaling.
void paintFitted(QPainter &painter, const QImage &image, const QRectF &frame);
