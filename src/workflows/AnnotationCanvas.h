#pragma once

#include "AnnotationStroke.h"
#include "AnnotationTool.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AnnotationDocument;

// The drawing area of the markup editor: shows the document's image fitted into the widget and turns mouse
// presses and drags into strokes in image pixels. Widget and image space both have y growing downwards.
class AnnotationCanvas : public QWidget {
    Q_OBJECT
public:
    // The image keeps at least this many points free on each side.
    static constexpr qreal imageInset = 16;
    // Text strokes are this many view points high at the scale of the moment they are placed.
    static constexpr qreal textPointSize = 18;
    // Arrows and rectangles shorter than this (in image pixels) are dropped when the button is released.
    static constexpr qreal minimumShapeLength = 1;
    static constexpr qreal initialStrokeWidth = 3;

    explicit AnnotationCanvas(AnnotationDocument &document, QWidget *parent = nullptr);

    // Settings for the next stroke. strokeWidth is in view points.
    AnnotationTool tool = AnnotationTool::pen;
    QColor color = Qt::red;
    qreal strokeWidth = initialStrokeWidth;
    QString text;
    // Told after a stroke was committed and after an undo.
    std::function<void()> onChange;

    // Where the image is shown, in widget coordinates; follows the widget's size.
    QRectF imageRect() const;
    // Widget coordinates to image pixels, clamped to the image.
    QPointF imagePoint(QPointF widgetPoint) const;
    // The stroke being drawn while a button is down.
    const std::optional<AnnotationStroke> &draft() const { return m_draft; }

    // Discards the draft, removes the document's last stroke, redraws and tells onChange.
    void undo();

    // A smaller copy of the document's image, made off the main thread, that the canvas scales to the size it
    // shows the image at (scaling a 30-Mpx original there takes longer than a frame). The document's own
    // image serves where there is none or where it is smaller than the shown size. Redraws.
    void setShownSource(QImage source);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // View points per image pixel at the current size.
    qreal scale() const;
    void extendDraft(QPointF widgetPoint);
    const QPixmap &shownImage(QSize pixelSize);

    AnnotationDocument &m_document;
    std::optional<AnnotationStroke> m_draft;
    QImage m_source; // see setShownSource
    QPixmap m_shown; // the image scaled to the size it is shown at, rebuilt when that size changes
};
