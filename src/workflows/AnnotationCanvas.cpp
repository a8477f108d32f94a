#include "AnnotationCanvas.h"

#include "AnnotationDocument.h"
#include "ShelfGeometry.h"

#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

namespace {

constexpr QSize preferredSize(928, 560);

} // namespace

AnnotationCanvas::AnnotationCanvas(AnnotationDocument &document, QWidget *parent)
    : QWidget(parent)
    , m_document(document) {
    // Focus is taken by hand, only for presses on the image (click focus would take it for any press).
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize AnnotationCanvas::sizeHint() const {
    return preferredSize;
}

QRectF AnnotationCanvas::imageRect() const {
    const QSize image = m_document.original().size();
    if (image.isEmpty())
        return {};
    const qreal viewWidth = width();
    const qreal viewHeight = height();
    const qreal s = qMin(qMax(viewWidth - 2 * imageInset, 1.0) / image.width(),
                         qMax(viewHeight - 2 * imageInset, 1.0) / image.height());
    const QSizeF shown(image.width() * s, image.height() * s);
    return {QPointF((viewWidth - shown.width()) / 2, (viewHeight - shown.height()) / 2), shown};
}

qreal AnnotationCanvas::scale() const {
    const int imageWidth = m_document.original().width();
    return imageWidth > 0 ? imageRect().width() / imageWidth : 1;
}

QPointF AnnotationCanvas::imagePoint(QPointF widgetPoint) const {
    const QRectF rect = imageRect();
    const qreal s = scale();
    const QSize image = m_document.original().size();
    const QPointF p = (widgetPoint - rect.topLeft()) / s;
    return {qBound<qreal>(0, p.x(), image.width()), qBound<qreal>(0, p.y(), image.height())};
}

void AnnotationCanvas::undo() {
    m_draft.reset();
    m_document.undo();
    update();
    if (onChange)
        onChange();
}

void AnnotationCanvas::setShownSource(QImage source) {
    m_source = std::move(source);
    m_shown = {};
    update();
}

const QPixmap &AnnotationCanvas::shownImage(QSize pixelSize) {
    if (m_shown.size() != pixelSize) {
        const bool sourceServes = !m_source.isNull() && m_source.width() >= pixelSize.width() &&
                                  m_source.height() >= pixelSize.height();
        const QImage &from = sourceServes ? m_source : m_document.original();
        m_shown = QPixmap::fromImage(from.scaled(pixelSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        m_shown.setDevicePixelRatio(devicePixelRatioF());
    }
    return m_shown;
}

void AnnotationCanvas::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const QRectF shown = imageRect();
    if (shown.isEmpty())
        return;
    const QSize pixels = (shown.size() * devicePixelRatioF()).toSize().expandedTo(QSize(1, 1));
    painter.drawPixmap(shown, shownImage(pixels), QRectF(QPointF(0, 0), pixels));

    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setClipRect(shown);
    painter.translate(shown.topLeft());
    const qreal s = scale();
    painter.scale(s, s);
    for (const AnnotationStroke &stroke : m_document.strokes())
        stroke.draw(painter);
    if (m_draft)
        m_draft->draw(painter);
    painter.restore();
}

void AnnotationCanvas::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !ShelfGeometry::containsPoint(imageRect(), event->position())) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPointF p = imagePoint(event->position());
    const qreal s = scale();

    AnnotationStroke stroke;
    stroke.tool = tool;
    stroke.points = {p};
    stroke.color = color;
    stroke.width = strokeWidth / s;
    stroke.text = text;
    stroke.fontSize = textPointSize / s;

    if (tool == AnnotationTool::text) {
        if (text.trimmed().isEmpty())
            return;
        m_document.append(std::move(stroke));
        update();
        if (onChange)
            onChange();
        return;
    }
    m_draft = std::move(stroke);
    update();
}

void AnnotationCanvas::extendDraft(QPointF widgetPoint) {
    const QPointF q = imagePoint(widgetPoint);
    if (m_draft->tool == AnnotationTool::pen) {
        // A repeated sample adds nothing to the line; a click without movement stays one point, a dot.
        if (m_draft->points.last() != q)
            m_draft->points.append(q);
    } else {
        m_draft->points = {m_draft->points.first(), q};
    }
    update();
}

void AnnotationCanvas::mouseMoveEvent(QMouseEvent *event) {
    if (!m_draft)
        return;
    extendDraft(event->position());
}

void AnnotationCanvas::mouseReleaseEvent(QMouseEvent *event) {
    if (!m_draft || event->button() != Qt::LeftButton)
        return;
    extendDraft(event->position());
    AnnotationStroke stroke = std::move(*m_draft);
    m_draft.reset();
    if (stroke.tool != AnnotationTool::pen) {
        const QPointF delta = stroke.points.last() - stroke.points.first();
        if (qHypot(delta.x(), delta.y()) < minimumShapeLength) {
            update();
            return;
        }
    }
    m_document.append(std::move(stroke));
    update();
    if (onChange)
        onChange();
}
